#pragma once
// Decimal text of a CSV cell to a 64-bit float.

#include <optional>
#include <string_view>

namespace tuq {

// Parses a whole cell: an optional sign, then digits with an optional point and fraction
// (at least one digit) and an optional e/E exponent with optional sign, or inf, infinity or
// nan in any letter case. Nothing else parses (no spaces, hex, separators): nullopt.
// The value is the nearest double; a non-finite result (inf, nan, overflow) becomes 0.0 and
// an underflow keeps its sign (-1e-400 -> -0.0).
std::optional<double> parse_number(std::string_view text);

}  // namespace tuq
