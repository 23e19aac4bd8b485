#include "io/month_columns.h"

#include <cstdint>

namespace tuq {

std::optional<int> month_of_column(std::string_view header) {
  if (header.empty() || (header.front() != '0' && header.front() != '1')) return std::nullopt;
  const std::size_t dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Read as an unsigned 32-bit number: arbitrarily many leading zeros are fine, a value
  // that does not fit is not a month.
  std::uint64_t number = 0;
  for (const char c : header.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > UINT32_MAX) return std::nullopt;
  }
  if (number < 1 || number > 12) return std::nullopt;
  return static_cast<int>(number);
}

std::string month_name(std::uint64_t month) {
  static constexpr const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month >= 1 && month <= 12) return kNames[month - 1];
  return std::to_string(month);
}

}  // namespace tuq
