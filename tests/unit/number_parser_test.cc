#include "io/number_parser.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace tuq {
namespace {

TEST(NumberParserTest, AcceptedLiterals) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0.0},
      {"42", 42.0},
      {"+42", 42.0},
      {"-1.5", -1.5},
      {"5.", 5.0},
      {".5", 0.5},
      {"-.25", -0.25},
      {"0.1", 0.1},
      {"1681.76", 1681.76},
      {"007", 7.0},
      {"1e3", 1000.0},
      {"1E-2", 0.01},
      {"2.5e+2", 250.0},
      {".5e1", 5.0},
      {"5.e-1", 0.5},
      {"0.30000000000000004", 0.30000000000000004},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"9007199254740993", 9007199254740992.0},  // ties to even
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"1e-310", 1e-310},
      // Non-finite values, written or by overflow, read as 0.0.
      {"inf", 0.0},
      {"-Infinity", 0.0},
      {"+INF", 0.0},
      {"NaN", 0.0},
      {"-nan", 0.0},
      {"1e400", 0.0},
      {"-1e400", 0.0},
      {"1e-400", 0.0},
  };
  for (const auto& c : cases) {
    const auto got = parse_number(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(c.value))
        << c.text << " gave " << *got;
  }
  // Zero keeps its sign, including an underflow.
  for (const char* text : {"-0", "-0.0", "-0e5", "-1e-400"}) {
    const auto got = parse_number(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_TRUE(*got == 0.0 && std::signbit(*got)) << text;
  }
}

TEST(NumberParserTest, RejectedText) {
  for (const char* text :
       {"",      " 1",    "1 ",    "1,000",   "1,5",       "0x10", "0x1p3", "nan(1)",       "nan()",
        ".",     "+",     "-",     "+-1",     "e5",        ".e5",  "1e",    "1e+",          "1e-",
        "1.2.3", "1e2.5", "1e2e3", "infinit", "infinityy", "in",   "1_000", "\xEF\xBC\x91", "1d",
        "1f",    "\t1",   "--1",   "+.",      "1..",       "one"}) {
    EXPECT_FALSE(parse_number(text).has_value()) << '"' << text << '"';
  }
}

// A uniform draw in [0, n) from the test's generator.
struct RandomPick {
  std::mt19937_64& rng;
  int operator()(int n) const { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); }
};

// A random decimal literal: an optional sign, 1 to `max_digits` digits drawn by `digit`, and a
// point before any of them, after the last, or nowhere.
template <typename Digit>
std::string random_literal(const RandomPick& pick, int max_digits, Digit digit) {
  std::string text;
  if (pick(3) == 0) text += "-+"[pick(2)];
  const int digits = 1 + pick(max_digits);
  const int point = pick(digits + 2) - 1;  // -1: no point
  for (int d = 0; d < digits; ++d) {
    if (d == point) text += '.';
    text += digit();
  }
  if (point == digits) text += '.';
  return text;
}

// The result must equal the C library's correctly rounded conversion for every form the
// grammar allows; random literals cover the exact fast path and the general one.
TEST(NumberParserTest, AgreesWithStrtod) {
  std::mt19937_64 rng(7);
  const RandomPick pick{rng};
  for (int i = 0; i < 200000; ++i) {
    std::string text = random_literal(pick, 22, [&] { return static_cast<char>('0' + pick(10)); });
    if (pick(4) == 0) text.append("e").append(std::to_string(pick(700) - 350));
    const auto got = parse_number(text);
    ASSERT_TRUE(got.has_value()) << text;
    const double expected = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(expected)) {
      EXPECT_EQ(*got, 0.0) << text;
      continue;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

// The one-pass reader of plain decimals must give parse_number's bits for every literal it takes,
// and take the common short ones. A literal it leaves (nullptr) goes to parse_number whole.
void expect_scan_is_parse(const std::string& text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  double value = -1.0;
  const char* const after = scan_plain_decimal(begin, end, value);
  if (after == nullptr) return;
  const auto reference =
      parse_number(std::string_view(begin, static_cast<std::size_t>(after - begin)));
  ASSERT_TRUE(reference.has_value()) << text;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(*reference)) << text;
}

TEST(NumberParserTest, ScanPlainDecimalIsParseNumber) {
  const struct {
    const char* text;
    std::ptrdiff_t taken;  // bytes read, or -1 when left to parse_number
  } cases[] = {
      {"0", 1},
      {"-0", 2},
      {"-0.0", 4},
      {"+.5", 3},
      {"5.", 2},
      {"1681.76", 7},
      {"0.1", 3},
      {"0.30000000000000004", -1},       // 17 digits above 2^53
      {"9007199254740992", 16},          // 2^53 itself
      {"9007199254740993", -1},          // a tie: needs the general rounding
      {"900719925474099.2", 17},         // 2^53 with a point
      {"4503599627370497.5", -1},        // above 2^53
      {"1234567890123456789", -1},       // 19 digits, too large
      {"000000000000000000001", -1},     // more than 19 digits, even with a small value
      {"0.000000000000000001", 20},      // 10^-18: nineteen digits, the most taken
      {"0.0000000000000000000001", -1},  // leading zeros count among the digits
      {"1e5", 1},                        // the exponent is the caller's to see
      {"12abc", 2},
      {"3.25,", 4},
      {"", -1},
      {"-", -1},
      {"+", -1},
      {".", -1},
      {"-.", -1},
      {"e5", -1},
      {"inf", -1},
      {" 1", -1},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    double value = 0.0;
    const char* const after = scan_plain_decimal(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(after == nullptr ? -1 : after - text.data(), c.taken) << '"' << text << '"';
    expect_scan_is_parse(text);
  }

  std::mt19937_64 rng(11);
  const RandomPick pick{rng};
  int taken = 0;
  constexpr int kLiterals = 300000;
  for (int i = 0; i < kLiterals; ++i) {
    // Runs of nines and zeros reach the edges of the exact range more often.
    const std::string text = random_literal(pick, 20, [&] {
      const int kind = pick(4);
      return static_cast<char>(kind == 0 ? '9' : kind == 1 ? '0' : '0' + pick(10));
    });
    double value = 0.0;
    const char* const after = scan_plain_decimal(text.data(), text.data() + text.size(), value);
    if (after != nullptr) {
      ++taken;
      ASSERT_EQ(after, text.data() + text.size()) << text;
    }
    expect_scan_is_parse(text);
  }
  EXPECT_GT(taken, kLiterals / 2);
}

}  // namespace
}  // namespace tuq
