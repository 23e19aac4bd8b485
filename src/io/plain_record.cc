#include "io/plain_record.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "io/csv_chunk.h"
#include "io/number_parser.h"

namespace tuq {
namespace {

constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

double cell_number(const char* cell, const char* after) {
  const std::optional<double> value =
      parse_number(std::string_view(cell, static_cast<std::size_t>(after - cell)));
  return value ? *value : kNoNumber;
}

// Without vector instructions a cell that is a plain decimal ends where its number ends, so the
// digits are read once; any other cell is found by the delimiter search.
const char* read_scalar(const char* begin, const char* end, char delimiter,
                        std::span<const char> field_read, std::span<std::string_view> cells,
                        std::span<double> numbers) {
  const char* p = begin;
  const std::size_t fields = field_read.size();
  for (std::size_t f = 0;; ++f) {
    const char* const cell = p;
    if (p != end && *p == '"') return nullptr;
    double number = kNoNumber;
    bool found = false;
    if (field_read[f]) {
      const char* const after = scan_plain_decimal(p, end, number);
      if (after != nullptr &&
          (after == end || *after == delimiter || *after == '\r' || *after == '\n')) {
        p = after;
        found = true;
      } else {
        number = kNoNumber;
      }
    }
    if (!found) {
      p += unquoted_run(p, end, delimiter);
      if (field_read[f]) number = cell_number(cell, p);
    }
    cells[f] = std::string_view(cell, static_cast<std::size_t>(p - cell));
    numbers[f] = number;
    const bool last = f + 1 == fields;
    const bool more = p != end && *p == delimiter;
    if (last == more) return nullptr;  // a field count other than the expected one
    if (last) return p;
    ++p;
  }
}

#if defined(__x86_64__)

#define TUQ_AVX2_BITS "avx2,popcnt,bmi,bmi2"

// Powers of ten that a double holds exactly, up to the most fraction digits of a short cell.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The number of a cell of 1 to 16 bytes (sign removed) held in the first `length` lanes of
// `bytes`, when it is digits with at most one point: then the cell is read with no branch on
// its digits, where a loop over them mispredicts on every length. The digits are moved to the
// top lanes with the point taken out, summed in pairs, fours and eights, and divided by the
// power of ten of the fraction: with both exact (significand at most 2^53), that one division
// is the correctly rounded value, as parse_number gives it. False leaves the cell to the
// general parser (an exponent, a word, a longer significand).
[[gnu::target(TUQ_AVX2_BITS)]] inline bool short_decimal(__m128i bytes, unsigned length,
                                                         double& value) {
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const unsigned in_cell = (1u << length) - 1;
  const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits);
  const unsigned digit_mask = static_cast<unsigned>(_mm_movemask_epi8(is_digit)) & in_cell;
  const unsigned point_mask =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))) & in_cell;
  if ((digit_mask | point_mask) != in_cell || digit_mask == 0 ||
      (point_mask & (point_mask - 1)) != 0)
    return false;
  const int count = std::popcount(digit_mask);
  const int point = point_mask != 0 ? std::countr_zero(point_mask) : 16;
  // Lane i takes digit k = i - (16 - count), found at lane k, or k + 1 from the point on. Lanes
  // before the first digit get a negative index, which the shuffle reads as zero.
  const __m128i k = _mm_add_epi8(lanes, _mm_set1_epi8(static_cast<char>(count - 16)));
  const __m128i from =
      _mm_sub_epi8(k, _mm_cmpgt_epi8(k, _mm_set1_epi8(static_cast<char>(point - 1))));
  const __m128i aligned = _mm_shuffle_epi8(digits, from);
  const __m128i pairs = _mm_maddubs_epi16(
      aligned, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
  const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours),
                                        _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
  const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
  const auto low = static_cast<std::uint32_t>(_mm_extract_epi32(eights, 1));
  const std::uint64_t significand = std::uint64_t{high} * 100000000 + low;
  if (significand > (std::uint64_t{1} << 53)) return false;
  double magnitude = static_cast<double>(significand);
  const int fraction = point_mask != 0 ? static_cast<int>(length) - 1 - point : 0;
  if (fraction > 0) magnitude /= kPowersOfTen[fraction];
  value = magnitude;
  return true;
}

// Bit i set when p[i] ends an unquoted field (the delimiter, CR or LF), for 64 readable bytes.
[[gnu::target(TUQ_AVX2_BITS)]] inline std::uint64_t field_ends_in_64(const char* p,
                                                                     char delimiter) {
  const __m256i separator = _mm256_set1_epi8(delimiter);
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const __m256i low_hits = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(low, separator), _mm256_cmpeq_epi8(low, cr)),
      _mm256_cmpeq_epi8(low, lf));
  const __m256i high_hits = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(high, separator), _mm256_cmpeq_epi8(high, cr)),
      _mm256_cmpeq_epi8(high, lf));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low_hits)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high_hits))} << 32;
}

// The last bytes of the text, copied out so that nothing past `end` is read.
[[gnu::target(TUQ_AVX2_BITS), gnu::noinline]] std::uint64_t field_ends_at_end(const char* p,
                                                                              const char* end,
                                                                              char delimiter) {
  const auto left = static_cast<std::size_t>(end - p);
  char padded[64] = {};
  std::memcpy(padded, p, left);
  return field_ends_in_64(padded, delimiter) & ((std::uint64_t{1} << left) - 1);
}

// Bit i set when p[i] ends an unquoted field; bits from end - p on are clear.
[[gnu::target(TUQ_AVX2_BITS)]] inline std::uint64_t field_ends_avx2(const char* p, const char* end,
                                                                    char delimiter) {
  if (end - p < 64) return field_ends_at_end(p, end, delimiter);
  return field_ends_in_64(p, delimiter);
}

// The same with one 64-byte compare; the masked load reads nothing past `end`.
[[gnu::target("avx512f,avx512bw")]] std::uint64_t field_ends_avx512(const char* p, const char* end,
                                                                    char delimiter) {
  const auto left = static_cast<std::size_t>(end - p);
  const __mmask64 take = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
  const __m512i bytes = _mm512_maskz_loadu_epi8(take, p);
  const __mmask64 hits = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(delimiter)) |
                         _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r')) |
                         _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
  return hits & take;
}

using FieldEnds = std::uint64_t (*)(const char*, const char*, char);

// The field ends of 64 bytes at a time give every field's extent without a loop over its bytes;
// a value cell is then read whole by short_decimal.
template <FieldEnds field_ends>
[[gnu::target(TUQ_AVX2_BITS)]] const char* read_vector(const char* begin, const char* end,
                                                       char delimiter,
                                                       std::span<const char> field_read,
                                                       std::span<std::string_view> cells,
                                                       std::span<double> numbers) {
  const std::size_t fields = field_read.size();
  const char* base = begin;
  std::uint64_t marks = field_ends(base, end, delimiter);
  const char* p = begin;
  for (std::size_t f = 0;; ++f) {
    const char* const cell = p;
    if (p != end && *p == '"') return nullptr;
    while (marks == 0 && end - base > 64) {
      base += 64;
      marks = field_ends(base, end, delimiter);
    }
    const char* const after = marks == 0 ? end : base + std::countr_zero(marks);
    marks &= marks - 1;
    double number = kNoNumber;
    if (field_read[f]) {
      const char* digits = cell;
      bool negative = false;
      if (digits != after && (*digits == '-' || *digits == '+')) {
        negative = *digits == '-';
        ++digits;
      }
      const auto length = static_cast<std::size_t>(after - digits);
      // A cell in the last 16 bytes of the text cannot be loaded whole; it is read the
      // general way.
      double magnitude = 0.0;
      if (length - 1 < 16 && end - digits >= 16 &&
          short_decimal(_mm_loadu_si128(reinterpret_cast<const __m128i*>(digits)),
                        static_cast<unsigned>(length), magnitude)) {
        number = negative ? -magnitude : magnitude;
      } else {
        number = cell_number(cell, after);
      }
    }
    cells[f] = std::string_view(cell, static_cast<std::size_t>(after - cell));
    numbers[f] = number;
    const bool last = f + 1 == fields;
    const bool more = after != end && *after == delimiter;
    if (last == more) return nullptr;  // a field count other than the expected one
    if (last) return after;
    p = after + 1;
  }
}

struct VectorPaths {
  bool avx2 = false;
  bool avx512 = false;
};

VectorPaths vector_paths() {
  __builtin_cpu_init();
  VectorPaths paths;
  paths.avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
               __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  paths.avx512 =
      paths.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return paths;
}

#endif

}  // namespace

const char* read_plain_record(const char* begin, const char* end, char delimiter,
                              std::span<const char> field_read, std::span<std::string_view> cells,
                              std::span<double> numbers, VectorLevel level) {
#if defined(__x86_64__)
  static const VectorPaths paths = vector_paths();
  if (level == VectorLevel::kAvx512 && paths.avx512)
    return read_vector<field_ends_avx512>(begin, end, delimiter, field_read, cells, numbers);
  if (level >= VectorLevel::kAvx2 && paths.avx2)
    return read_vector<field_ends_avx2>(begin, end, delimiter, field_read, cells, numbers);
#endif
  return read_scalar(begin, end, delimiter, field_read, cells, numbers);
}

}  // namespace tuq
