/*
 * Splits CSV text held in memory into records and fields. Reading a record skips empty lines,
 * notes where it begins and how many line breaks came before, gathers its fields as offsets and
 * turns them into views at the end. Plain fields view the text itself, quoted ones a buffer that
 * the next parsed record clears, so a record's fields must be used before then.
 */
#include "io/csv_chunk.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tuq {

std::size_t unquoted_run(const char* begin, const char* end, char delimiter) {
  const char* p = begin;
#if defined(__SSE2__)
  // Fields are short but records are long: sixteen bytes per step keep the scan cheap.
  const __m128i comma = _mm_set1_epi8(delimiter);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  // A step needs 16 readable bytes; the byte loop below takes the remainder.
  for (; end - p >= 16; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, comma), _mm_cmpeq_epi8(chunk, cr)),
                     _mm_cmpeq_epi8(chunk, lf));
    const int mask = _mm_movemask_epi8(hits);
    // Bit i of the mask stands for p[i], so a mask of 0b1000 is a hit three bytes on.
    if (mask != 0) return static_cast<std::size_t>(p - begin) + std::countr_zero(unsigned(mask));
  }
#endif
  while (p != end && *p != delimiter && *p != '\r' && *p != '\n') ++p;
  return static_cast<std::size_t>(p - begin);
}

// 'a\r\nb\n' adds 2: the CR, and the LF after b.
void CsvChunkParser::count_breaks(std::size_t from, std::size_t to) {
  // The LF of a CR LF pair was counted with its CR. A piece never starts between the two.
  for (std::size_t i = from; i < to; ++i) {
    const char c = text_[i];
    if (c == '\r' || (c == '\n' && (i == 0 || text_[i - 1] != '\r'))) ++breaks_;
  }
}

// Expects pos_ just after the opening quote and leaves it at the field's end. The input 'a""b"c,'
// gives a"bc and stops at the comma.
void CsvChunkParser::quoted_field() {
  const char* const data = text_.data();
  const std::size_t n = text_.size();
  const std::size_t begin = unescaped_.size();
  for (;;) {
    const auto* quote = static_cast<const char*>(std::memchr(data + pos_, '"', n - pos_));
    const std::size_t stop = quote == nullptr ? n : static_cast<std::size_t>(quote - data);
    count_breaks(pos_, stop);
    unescaped_.append(data + pos_, stop - pos_);
    pos_ = stop;
    if (pos_ == n) break;  // the end of the input closes an open quoted field
    ++pos_;
    if (pos_ < n && data[pos_] == '"') {
      unescaped_.push_back('"');
      ++pos_;
      continue;
    }
    // Text after the closing quote joins the field, up to the field's end.
    const std::size_t run = unquoted_run(data + pos_, data + n, delimiter_);
    unescaped_.append(data + pos_, run);
    pos_ += run;
    break;
  }
  // Stored as offsets, because a later quoted field may make unescaped_ reallocate.
  spans_.push_back({begin, unescaped_.size(), true});
}

// Moves pos_ past empty lines, counting them, so it changes state as well as returning the
// remaining text.
std::string_view CsvChunkParser::rest() {
  const char* const data = text_.data();
  const std::size_t n = text_.size();
  while (pos_ < n && (data[pos_] == '\r' || data[pos_] == '\n')) {
    count_breaks(pos_, pos_ + 1);
    ++pos_;
  }
  return text_.substr(pos_);
}

// Needs pos_ at the record's start, as rest() leaves it. Only the byte that ends the record is
// checked for a break, so `length` must not span one.
void CsvChunkParser::skip_record(std::size_t length) {
  index_ = records_++;
  line_breaks_ = breaks_;
  byte_ = pos_;
  pos_ += length;
  end_ = pos_;
  if (pos_ < text_.size()) {
    count_breaks(pos_, pos_ + 1);
    ++pos_;
  }
}

bool CsvChunkParser::next() {
  const char* const data = text_.data();
  const std::size_t n = text_.size();
  if (rest().empty()) return false;
  index_ = records_++;
  line_breaks_ = breaks_;
  byte_ = pos_;
  spans_.clear();
  unescaped_.clear();
  for (;;) {
    if (pos_ < n && data[pos_] == '"') {
      ++pos_;
      quoted_field();
    } else {
      const std::size_t start = pos_;
      pos_ += unquoted_run(data + pos_, data + n, delimiter_);
      spans_.push_back({start, pos_, false});
    }
    if (pos_ == n) break;
    if (data[pos_] == delimiter_) {
      // A delimiter at the very end still goes round once more, so 'a,' has two fields, the second
      // empty.
      ++pos_;
      continue;
    }
    break;
  }
  end_ = pos_;
  // Of a CR LF pair only the CR is taken here; rest() drops the LF on the next call without
  // counting it again.
  if (pos_ < n) {
    count_breaks(pos_, pos_ + 1);
    ++pos_;
  }
  fields_.resize(spans_.size());
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    const Span& span = spans_[i];
    const std::string_view from = span.unescaped ? std::string_view(unescaped_) : text_;
    fields_[i] = from.substr(span.begin, span.end - span.begin);
  }
  return true;
}

}  // namespace tuq
