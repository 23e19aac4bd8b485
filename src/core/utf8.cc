/*
 * Checks and repairs UTF-8 with one shared decoding step. sequence_length judges the sequence at
 * an offset; utf8_valid_up_to stops at the first one it refuses, while to_lossy_utf8 writes a
 * replacement and resumes after the refused bytes. is_ascii decodes nothing and only looks for a
 * high bit.
 */
#include "core/utf8.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tuq {
namespace {

// Length of the valid sequence starting at `i`, or 0 with `invalid_len` set to the length
// of the maximal invalid subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_len) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  invalid_len = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  // Bounds of the second byte, narrowed for four lead bytes: 0xE0 and 0xF0 would otherwise admit
  // overlong forms, 0xED surrogates, and 0xF4 values above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t b = byte(i + k);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // E2 82 41 fails at k = 2 with a length of 2, so 0x41 is read again as a character of its own.
    invalid_len = k + 1;
  }
  return need + 1;
}

}  // namespace

std::size_t utf8_valid_up_to(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Fast path over plain ASCII, eight bytes at a time.
    while (i + 8 <= text.size()) {
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k)
        word |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(text[i + k])) << (8 * k);
      // `i` stays at the word's start, so ASCII bytes before the high one go through
      // sequence_length one by one.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= text.size()) break;
    std::size_t invalid = 0;
    const std::size_t len = sequence_length(text, i, invalid);
    if (len == 0) return i;
    i += len;
  }
  return text.size();
}

std::string to_lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t invalid = 0;
    const std::size_t len = sequence_length(text, i, invalid);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += invalid;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  __m128i any = _mm_setzero_si128();
  for (; end - p >= 16; p += 16)
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  // Tested once for all blocks; the loop below takes the tail under 16 bytes, or the whole text
  // without SSE2.
  if (_mm_movemask_epi8(any) != 0) return false;
#endif
  unsigned char high = 0;
  for (; p != end; ++p) high |= static_cast<unsigned char>(*p);
  return high < 0x80;
}

}  // namespace tuq
