/*
 * Checks the axis ranges, tick labels and number texts used in charts. Each range case turns a
 * data span into ticks and compares their joined labels with one literal, which pins the tick
 * count, the step and the decimals at once.
 */
#include "report/axis_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/number_text.h"

namespace tuq::report {
namespace {

std::string labels(const NiceRange& range) {
  std::string text;
  for (const Tick& tick : ticks_of(range)) text += (text.empty() ? "" : " ") + tick.label;
  return text;
}

TEST(AxisScale, RoundRangesCoverTheDataWithStableLabels) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double lo, hi;
    std::string expected;
  };
  const Case cases[] = {
      {0.0, 9.3, "0 2 4 6 8 10"},
      {0.1, 0.3, "0.10 0.15 0.20 0.25 0.30"},  // no 0.30000000000000004
      {1234.0, 98765.0, "0 20,000 40,000 60,000 80,000 100,000"},
      {-0.93, 0.93, "-1.0 -0.5 0.0 0.5 1.0"},
      {0.0, 0.0, "0.0 0.2 0.4 0.6 0.8 1.0"},  // nothing to span: a unit range
      {5.0, 5.0, "2 3 4 5 6 7 8"},            // one value: widened around it
      {nan, 4.0, "0 1 2 3 4"},
      {-3.0, -1.0e-17, "-3 -2 -1 0"},  // no "-0"
  };
  for (const Case& c : cases) {
    const NiceRange range = nice_range(c.lo, c.hi);
    EXPECT_EQ(labels(range), c.expected) << c.lo << ".." << c.hi;
    // Must hold even for 0..0, 5..5 and a NaN bound, because scaling by hi - lo needs a span above
    // zero.
    EXPECT_LT(range.lo, range.hi);
  }
}

TEST(NumberText, FixedDecimalsWithGroupsAndNoNegativeZero) {
  // Rounding gives zero at two decimals, so the minus sign has to go too.
  EXPECT_EQ(fixed(-0.0001, 2), "0.00");
  EXPECT_EQ(fixed(2.345, 1), "2.3");
  EXPECT_EQ(fixed(std::nan(""), 2), "n/a");
  EXPECT_EQ(grouped(-1234567.891, 2), "-1,234,567.89");
  EXPECT_EQ(grouped(999.4, 0), "999");
  EXPECT_EQ(grouped(std::uint64_t{1000}), "1,000");
  EXPECT_EQ(grouped(std::uint64_t{12}), "12");
}

}  // namespace
}  // namespace tuq::report
