#pragma once
// The JSON text form of every document the program writes: two-space indentation, one
// member or element per line, shortest round-trip floats, non-finite floats as null.
// Written by hand because the layout of floats and escapes must be byte-exact.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuq::cli {

// Appends the float as JSON: 2.0, 0.00001, 1e-6, 1e16, -0.0, null for NaN/inf.
void append_json_float(std::string& out, double value);
// Appends the quoted, escaped string.
void append_json_string(std::string& out, std::string_view text);

// Builds one pretty-printed JSON document in memory. Members and elements appear in the
// order they are written; the caller owns key order and uniqueness. Inside an object every
// value must be preceded by key(); the document ends without a line break.
class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();

  // Names the next value of the innermost open object.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& unsigned_integer(std::uint64_t value);
  JsonWriter& number(double value);
  JsonWriter& null();

  // The text so far; complete once every opened container has been closed.
  const std::string& text() const { return out_; }
  // Forgets the text so far (after the caller has written it out) and goes on where it stopped:
  // a long document can leave in pieces instead of being held whole.
  void forget_text() { out_.clear(); }
  std::string take() && { return std::move(out_); }

 private:
  // Separator, line break and indentation before a value (skipped right after a key).
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void indent(std::size_t depth);

  std::string out_;
  std::vector<std::uint64_t> members_;  // per open container, innermost last
  bool after_key_ = false;
};

}  // namespace tuq::cli
