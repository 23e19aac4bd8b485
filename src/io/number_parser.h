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

// The same grammar, read as the literal denotes: inf and infinity are infinities with their
// sign, nan is NaN, and a literal beyond the range of a double is an infinity with its sign.
std::optional<double> parse_number_as_written(std::string_view text);

// The common plain form read fast, straight from the row text: an optional sign, then digits
// with an optional point and fraction (at least one digit). Reads the longest such literal at
// `p` (not past `end`) and returns the position just past it with `value` set to what
// parse_number gives for it, or nullptr when there is none or when its digits are too many
// for a single correctly rounded step (then the caller falls back to parse_number on the
// whole cell; so it must also for whatever follows the literal in the cell).
const char* scan_plain_decimal(const char* p, const char* end, double& value);

}  // namespace tuq
