/*
 * Appends JSON to the end of a string: two free functions lay out floats and quoted text, and the
 * writer puts commas, line breaks and indentation around them. Each key, value and opening bracket
 * passes before_value(), which decides from the innermost container's member count and the
 * after-key flag what must come first. Nesting is not checked, so the caller must match every
 * begin with its end.
 */
#include "cli/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tuq::cli {

void append_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest round-trip digits come from to_chars; only their layout is ours.
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) {  // cannot happen for a finite double in 64 bytes
    out += "null";
    return;
  }
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e_pos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  // atoi takes the plus sign that to_chars writes, which from_chars would refuse. 1234.5 arrives
  // as 1.2345e+03 and leaves the digits 12345 and the exponent 3.
  const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());

  const double magnitude = std::fabs(value);
  if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    // Number of digits before the decimal point; <= 0 means leading zeros after "0.".
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    // With 12345 and point 4 the mark falls inside, 1234.5; 1e-5 has point -4 and gives 0.00001;
    // 200 has the digit 2 and point 3 and gives 200.0.
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point < count) {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(point - count), '0');
      out += ".0";
    }
    return;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'e';
  if (exponent < 0) out += '-';
  out += std::to_string(std::abs(exponent));
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        // Where char is signed, bytes from 0x80 up would compare below 0x20; as unsigned they pass
        // unchanged, which keeps UTF-8 whole.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
}

void JsonWriter::indent(std::size_t depth) { out_.append(2 * depth, ' '); }

void JsonWriter::before_value() {
  // The key already wrote the separator and counted the member, so its value must do neither.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (members_.empty()) return;
  if (members_.back()++ > 0) out_ += ',';
  out_ += '\n';
  indent(members_.size());
}

void JsonWriter::open(char bracket) {
  // Must run before the push, so that the bracket counts as a member of the enclosing container.
  before_value();
  out_ += bracket;
  members_.push_back(0);
}

void JsonWriter::close(char bracket) {
  // An empty container closes on the same line, as {} or []. One must be open, since back() on an
  // empty vector is undefined.
  const bool empty = members_.back() == 0;
  members_.pop_back();
  if (!empty) {
    out_ += '\n';
    indent(members_.size());
  }
  out_ += bracket;
}

JsonWriter& JsonWriter::begin_object() {
  open('{');
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  close('}');
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  open('[');
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::number(double value) {
  before_value();
  append_json_float(out_, value);
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

}  // namespace tuq::cli
