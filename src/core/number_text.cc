#include "core/number_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace tuq {
namespace {

// Commas into the digit run that starts at `first` (after any sign) and ends at `end`.
std::string group_digits(std::string text, std::size_t first, std::size_t end) {
  for (std::size_t at = end; at > first + 3; at -= 3) text.insert(at - 3, 1, ',');
  return text;
}

}  // namespace

std::string shortest_fixed(double value) {
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, end.ptr);
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "n/a";
  std::string text = fmt::format("{:.{}f}", value, decimals);
  // A negative value that rounds to zero would otherwise show a sign.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string grouped(double value, int decimals) {
  std::string text = fixed(value, decimals);
  if (!std::isfinite(value)) return text;
  const std::size_t first = text.front() == '-' ? 1 : 0;
  const std::size_t point = text.find('.');
  const std::size_t end = point == std::string::npos ? text.size() : point;
  return group_digits(std::move(text), first, end);
}

std::string grouped(std::uint64_t value) {
  std::string text = fmt::format("{}", value);
  const std::size_t end = text.size();
  return group_digits(std::move(text), 0, end);
}

}  // namespace tuq
