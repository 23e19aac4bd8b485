/*
 * Builds a one-building table for each case, passes its monthly values to month_coverage, and
 * checks the count of months present and the month, if any, flagged as low.
 */
#include "analysis/month_coverage.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tuq {
namespace {

TEST(MonthCoverageTest, CountsMonthsAndFlagsOnlyAMonthUnlikeItsNeighbours) {
  struct Case {
    const char* name;
    std::array<double, 12> months;  // Jan..Dec, NaN missing
    // Counts the values that are not missing; a reading of zero is present, so the year with a
    // zero in August still has 12.
    int count;
    // Calendar number from 1, not an array index: the zero at index 7 is reported as 8.
    std::optional<int> low;
  };
  const double x = kMissing;
  const std::vector<Case> cases = {
      {"a full flat year", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, 12, std::nullopt},
      {"January a tenth, February empty", {1, x, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, 11, 1},
      {"a month at zero", {10, 10, 10, 10, 10, 10, 10, 0, 10, 10, 10, 10}, 12, 8},
      // A chiller: quiet winter months beside quiet winter months.
      {"seasonal", {0.5, 0.4, 2, 6, 12, 20, 25, 24, 15, 6, 1, 0.6}, 12, std::nullopt},
      {"too few months to judge", {1, 10, 10, x, x, x, x, x, x, x, x, x}, 3, std::nullopt},
      {"nothing", {x, x, x, x, x, x, x, x, x, x, x, x}, 0, std::nullopt},
      {"an isolated month with no neighbours",
       {10, x, 1, x, 10, 10, 10, 10, 10, 10, 10, 10},
       10,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildingTable table(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // The open row must be filled before commit_row names it, after which it is row 0.
    std::ranges::copy(c.months, table.open_row().begin());
    table.commit_row("A");
    const MonthCoverage coverage = month_coverage(table.monthly(0));
    EXPECT_EQ(coverage.months, c.count);
    EXPECT_EQ(coverage.low_month, c.low);
    EXPECT_EQ(coverage.low_share.has_value(), c.low.has_value());
  }
}

}  // namespace
}  // namespace tuq
