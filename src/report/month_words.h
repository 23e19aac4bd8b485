#pragma once
// The report's words for the months it is given as numbers.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tuq::report {

// "Jan".."Dec" for 1-12; "unknown" for none or any other number.
inline std::string month_word(std::optional<int> month) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!month || *month < 1 || *month > 12) return "unknown";
  return std::string(kMonths[static_cast<std::size_t>(*month - 1)]);
}

}  // namespace tuq::report
