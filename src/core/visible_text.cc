/*
 * Writes control characters as escapes, byte by byte. Valid text without a suspect byte is copied
 * as it is. The rest is first made valid UTF-8, so the loop can take 0xC2 as a lead byte and the
 * byte after it as its continuation.
 */
#include "core/visible_text.h"

#include <algorithm>
#include <cstdint>

#include "core/utf8.h"

namespace tuq {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// In valid UTF-8 a C1 control is 0xC2 followed by 0x80..0x9F, so its lead byte is what a
// quick scan looks for.
bool needs_escape(std::uint8_t byte) { return byte < 0x20 || byte == 0x7F || byte == 0xC2; }

}  // namespace

std::string visible_text(std::string_view text) {
  const bool plain =
      std::ranges::none_of(text, [](char c) { return needs_escape(static_cast<std::uint8_t>(c)); });
  if (plain && is_valid_utf8(text)) return std::string(text);
  const std::string valid = to_lossy_utf8(text);
  std::string out;
  out.reserve(valid.size() + 8);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(valid[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else if (byte == 0xC2 && i + 1 < valid.size() &&
               static_cast<std::uint8_t>(valid[i + 1]) < 0xA0) {
      const auto code = static_cast<std::uint8_t>(valid[++i]);
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 0xF];
    } else {
      out += valid[i];
    }
  }
  return out;
}

}  // namespace tuq
