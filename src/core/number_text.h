#pragma once
// Number texts shared by the log and the documents.

#include <string>

namespace tuq {

// Shortest text that reads back to the same value, never with an exponent ("1" for 1.0).
std::string shortest_fixed(double value);

}  // namespace tuq
