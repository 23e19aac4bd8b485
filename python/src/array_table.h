#pragma once
// The building table of a run from arrays held by the caller: one row a building, one column a
// value, NaN for a missing reading. The columns are ordered as the loader orders a file's
// headers (month columns first), so that a table read from a file and handed back gives the
// program's numbers.

#include <cstddef>
#include <span>
#include <string>

#include "core/failure.h"
#include "io/building_loader.h"

namespace tuq::python {

// `values` holds rows x columns.size() doubles, row-major; `ids` one identifier a row. Fails
// for a repeated column name, an infinite value, or a row without any value.
[[nodiscard]] Result<LoadedBuildings> table_from_arrays(const double* values, std::size_t rows,
                                                        std::span<const std::string> ids,
                                                        std::span<const std::string> columns);

}  // namespace tuq::python
