#pragma once
// A small table of buildings for the shape tests: twelve buildings of twelve months at four
// sizes, each a winter peak, a summer peak or flat. Every month moves with the season, so
// standardisation would prune most of them as redundant.

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace tuq::testing {

inline std::string month_table() {
  std::string text = "building_id";
  for (int m = 1; m <= 12; ++m) text += fmt::format(",{:02}-2024", m);
  text += "\n";
  for (int b = 0; b < 12; ++b) {
    text += fmt::format("B{}", b);
    for (int m = 1; m <= 12; ++m) {
      const double season = std::cos((m - 1) * 3.14159265358979 / 6.0);
      const double shape = b % 3 == 0 ? 0.5 * season : b % 3 == 1 ? -0.5 * season : 0.0;
      text += fmt::format(",{}", 100.0 * (1 + b / 3) * (1.0 + shape + 0.01 * ((b * 7 + m) % 5)));
    }
    text += "\n";
  }
  return text;
}

}  // namespace tuq::testing
