#pragma once
// Recognition of month columns (headers like 01-2024, 1-2024, 12-2023) by their text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tuq {

// The month (1..12) of a month-column header, or nullopt for any other header. A month
// column starts with "0" or "1" and has only ASCII digits before its first "-" whose
// value (leading zeros allowed) is 1..12; nothing after the "-" is examined.
std::optional<int> month_of_column(std::string_view header);

inline bool is_month_column(std::string_view header) { return month_of_column(header).has_value(); }

// A month column of the two-digit form ("01-2024", not "1-2024"): only such inputs carry the
// annual total and the monthly average derived from their months.
inline bool is_two_digit_month_column(std::string_view header) {
  return is_month_column(header) && header.size() > 2 && header[2] == '-';
}

// Whether a header that is not a month column still names a month in another common form:
// "2019-01", "2019/01", "Jan-2019", "Jan 2019", "January 2019", "01/2019". Such headers are
// worth a warning, since their values are then not read as months.
bool looks_like_date(std::string_view header);

// 1..12 -> "Jan".."Dec"; any other number -> its decimal text.
std::string month_name(std::uint64_t month);

}  // namespace tuq
