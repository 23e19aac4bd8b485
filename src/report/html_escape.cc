#include "report/html_escape.h"

#include <cstdint>

namespace tuq::report {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at the start of `text` and its code point; a length of 0
// means invalid, and `skip` then holds the length of the maximal invalid subpart (at least 1),
// so that one replacement character stands for it as in the WHATWG decoder.
struct Decoded {
  std::size_t length = 0;
  std::size_t skip = 1;
  std::uint32_t code_point = 0;
};

Decoded decode(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, 1, lead};
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= text.size()) return {0, i, 0};
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool fits = i == 1 ? (byte >= low && byte <= high) : is_continuation(byte);
    if (!fits) return {0, i, 0};
    code = (code << 6) | (byte & 0x3Fu);
  }
  return {need + 1, need + 1, code};
}

// Characters that XML forbids or that HTML reports as parse errors.
bool is_unwanted(std::uint32_t code) {
  if (code == '\t' || code == '\n' || code == '\r') return false;
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xFFFE || code == 0xFFFF;
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  while (!text.empty()) {
    const Decoded decoded = decode(text);
    if (decoded.length == 0 || is_unwanted(decoded.code_point)) {
      out += kReplacement;
      text.remove_prefix(decoded.skip);
      continue;
    }
    switch (decoded.code_point) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += text.substr(0, decoded.length);
    }
    text.remove_prefix(decoded.length);
  }
}

std::string escape_html(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

}  // namespace tuq::report
