#pragma once
// Recognition of month columns (headers like 01-2024, 1-2024, 12-2023) by their text.

#include <optional>
#include <string_view>

namespace tuq {

// The month (1..12) of a month-column header, or nullopt for any other header. A month
// column starts with "0" or "1" and has only ASCII digits before its first "-" whose
// value (leading zeros allowed) is 1..12; nothing after the "-" is examined.
std::optional<int> month_of_column(std::string_view header);

inline bool is_month_column(std::string_view header) {
  return month_of_column(header).has_value();
}

}  // namespace tuq
