#include "io/number_parser.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#if defined(_LIBCPP_VERSION)
#include <clocale>
#include <cstdlib>
#include <string>
#endif

#include "io/ascii_case.h"

namespace tuq {
namespace {

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Decimal exponent of the leading non-zero digit of a literal that the grammar accepted
// (sign removed), or nullopt when every digit is zero.
std::optional<long long> leading_exponent(std::string_view literal) {
  const std::size_t exponent_at = std::min(literal.find_first_of("eE"), literal.size());
  const std::string_view digits = literal.substr(0, exponent_at);
  const std::size_t point = std::min(digits.find('.'), digits.size());
  const std::size_t first = digits.find_first_of("123456789");
  if (first == std::string_view::npos) return std::nullopt;
  long long leading = first < point ? static_cast<long long>(point - first) - 1
                                    : -static_cast<long long>(first - point);
  if (exponent_at < literal.size()) {
    std::size_t i = exponent_at + 1;
    const bool negative = literal[i] == '-';
    if (literal[i] == '-' || literal[i] == '+') ++i;
    long long exponent = 0;
    for (; i < literal.size(); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
    leading += negative ? -exponent : exponent;
  }
  return leading;
}

#if defined(_LIBCPP_VERSION)
// libc++ (up to 16 at least) has no floating-point from_chars. glibc's strtod also rounds to
// nearest; in the C locale it reads the grammar checked above as from_chars would. An out of
// range literal comes back as infinity or a zero, which the caller maps as it maps from_chars'
// range error.
std::from_chars_result decimal_to_double(const char* first, const char* last, double& value) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string text(first, last);
  char* end = nullptr;
  value = strtod_l(text.c_str(), &end, c_locale);
  return {first + (end - text.c_str()), std::errc()};
}
#else
std::from_chars_result decimal_to_double(const char* first, const char* last, double& value) {
  return std::from_chars(first, last, value);
}
#endif

// Every power of ten that a double holds exactly: 5^22 < 2^53.
constexpr double kExactPowersOfTen22[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

namespace {

constexpr std::uint64_t kPowersOfTenInt[] = {1,      10,      100,      1000,     10000,
                                             100000, 1000000, 10000000, 100000000};

// Appends the decimal digits at `p` to `significand` (wrapping when there are many: the caller
// counts them and rejects such literals) and returns the position past them. Eight bytes are
// looked at together where the text has them: cells are short, a loop a byte would be most
// of their cost.
const char* read_digits(const char* p, const char* end, std::uint64_t& significand) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    while (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      // Byte i of `offset` is byte i minus '0', exact up to the first byte below '0' (a borrow
      // only reaches the bytes after it). A byte is not a digit when that is 10 or more.
      const std::uint64_t offset = word - '0' * kOnes;
      const std::uint64_t not_digit = (offset | (offset + 0x76 * kOnes)) & (0x80 * kOnes);
      const int count = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
      if (count > 0) {
        // The digits moved to the top bytes, so zeros lead: then the eight-digit sum of
        // pairs, fours and eights.
        std::uint64_t v = offset << (8 * (8 - count));
        v = v * 10 + (v >> 8);
        v = ((v & 0x000000FF000000FF) * (100 + (std::uint64_t{1000000} << 32)) +
             ((v >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10000} << 32))) >>
            32;
        significand = significand * kPowersOfTenInt[count] + v;
      }
      p += count;
      if (count < 8) return p;
    }
  }
  for (; p != end && is_digit(*p); ++p) significand = significand * 10 + std::uint64_t(*p - '0');
  return p;
}

}  // namespace

const char* scan_plain_decimal(const char* p, const char* end, double& value) {
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // Nineteen digits cannot overflow 64 bits; anything longer goes the general way.
  constexpr std::size_t kMaxDigits = 19;
  std::uint64_t significand = 0;
  const char* const integer_begin = p;
  p = read_digits(p, end, significand);
  std::size_t digits = static_cast<std::size_t>(p - integer_begin);
  std::size_t fraction_digits = 0;
  if (p != end && *p == '.') {
    const char* const fraction_begin = ++p;
    p = read_digits(p, end, significand);
    fraction_digits = static_cast<std::size_t>(p - fraction_begin);
    digits += fraction_digits;
  }
  // Clinger's exact case: an integer and a power of ten that are both exact doubles, so the
  // one division is the correctly rounded quotient, which is what the general conversion gives.
  if (digits == 0 || digits > kMaxDigits || significand > (std::uint64_t{1} << 53) ||
      fraction_digits >= std::size(kExactPowersOfTen22))
    return nullptr;
  double magnitude = static_cast<double>(significand);
  if (fraction_digits > 0) magnitude /= kExactPowersOfTen22[fraction_digits];
  value = negative ? -magnitude : magnitude;
  return p;
}

std::optional<double> parse_number(std::string_view text) {
  const std::optional<double> value = parse_number_as_written(text);
  if (value && !std::isfinite(*value)) return 0.0;
  return value;
}

std::optional<double> parse_number_as_written(std::string_view text) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* const body = p;
  if (p == end) return std::nullopt;
  if (!is_digit(*p) && *p != '.') {
    const std::string_view word(p, static_cast<std::size_t>(end - p));
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity"))
      return negative ? -kInfinity : kInfinity;
    if (equals_ignoring_case(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
  }

  // Grammar check, gathering the digits on the way for the exact fast path (the sum wraps
  // harmlessly for long literals, which do not take that path).
  std::uint64_t significand = 0;
  const char* const integer_begin = p;
  for (; p != end && is_digit(*p); ++p) significand = significand * 10 + std::uint64_t(*p - '0');
  std::size_t digits = static_cast<std::size_t>(p - integer_begin);
  std::size_t fraction_digits = 0;
  if (p != end && *p == '.') {
    const char* const fraction_begin = ++p;
    for (; p != end && is_digit(*p); ++p) significand = significand * 10 + std::uint64_t(*p - '0');
    fraction_digits = static_cast<std::size_t>(p - fraction_begin);
    digits += fraction_digits;
  }
  if (digits == 0) return std::nullopt;
  if (p == end && digits <= 15) {
    // A significand below 10^15 and a power of ten that a double holds exactly: one
    // correctly rounded division gives the nearest double.
    double value = static_cast<double>(significand);
    if (fraction_digits > 0) value /= kExactPowersOfTen[fraction_digits];
    return negative ? -value : value;
  }
  if (p != end) {
    if (*p != 'e' && *p != 'E') return std::nullopt;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end) return std::nullopt;
    for (; p != end; ++p)
      if (!is_digit(*p)) return std::nullopt;
  }

  double value = 0.0;
  const auto [ptr, ec] = decimal_to_double(body, end, value);
  if (ec == std::errc::result_out_of_range) {
    // Too large for a double is an infinity; too small rounds to zero.
    const auto magnitude = leading_exponent(std::string_view(body, end));
    if (magnitude && *magnitude >= 0) return negative ? -kInfinity : kInfinity;
    return negative ? -0.0 : 0.0;
  }
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace tuq
