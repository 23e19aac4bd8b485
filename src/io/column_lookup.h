#pragma once
// Finding value columns by the names a user gives (--sort-by, --columns).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace tuq {

// Position of `name` in `value_columns`. Fails with "Column '{name}' not found in data.
// Available columns: {columns}" (the value columns joined by ", ").
[[nodiscard]] Result<std::size_t> find_value_column(const std::vector<std::string>& value_columns,
                                                    std::string_view name);

// Positions in `value_columns` of the names listed in `list` (comma-separated, spaces around
// names trimmed, empty pieces ignored), in value-column order. Fails with "No columns given in
// --columns" or as find_value_column for the first name that is not a value column.
[[nodiscard]] Result<std::vector<std::size_t>> select_value_columns(
    std::string_view list, const std::vector<std::string>& value_columns);

}  // namespace tuq
