#include "core/number_text.h"

#include <charconv>

namespace tuq {

std::string shortest_fixed(double value) {
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, end.ptr);
}

}  // namespace tuq
