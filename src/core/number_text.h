#pragma once
// Fixed, locale-free number texts shared by the log, the documents and the report, so that the
// same run always renders the same bytes.

#include <cstdint>
#include <string>

namespace tuq {

// Shortest text that reads back to the same value, never with an exponent ("1" for 1.0).
std::string shortest_fixed(double value);

// `value` with exactly `decimals` decimals ("-0.00" prints as "0.00"); "n/a" when not finite.
std::string fixed(double value, int decimals);

// Like fixed(), with a comma between groups of three integer digits: "12,345.6".
std::string grouped(double value, int decimals);

// A count with grouped digits: "1,234,567".
std::string grouped(std::uint64_t value);

}  // namespace tuq
