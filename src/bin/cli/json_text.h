#pragma once
// The JSON text form of every document the program writes: two-space indentation, one
// member or element per line, shortest round-trip floats, non-finite floats as null.
// Written by hand because the layout of floats and escapes must be byte-exact.

#include <string>
#include <string_view>

namespace tuq::cli {

// Appends the float as JSON: 2.0, 0.00001, 1e-6, 1e16, -0.0, null for NaN/inf.
void append_json_float(std::string& out, double value);
// Appends the quoted, escaped string.
void append_json_string(std::string& out, std::string_view text);

// (A small pretty-printing writer for objects and arrays goes here.)

}  // namespace tuq::cli
