/*
 * Checks how a cluster label per row becomes a rating per row and a summary per rated cluster that
 * has rows. rate() numbers the clusters itself from 1, by index or by the mean of a sort column,
 * while rate_by_centre() takes the rating of each centre from its caller. In both, 0 stands for
 * unrated. The tables are small enough to work out each expected value by hand.
 */
#include "analysis/ratings.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/table_builder.h"

namespace tuq {
namespace {

using testing::make_table;
using testing::TableRow;

// Value column "v" followed by the twelve month columns of 2024.
std::vector<std::string> v_and_months() {
  std::vector<std::string> columns = {"v"};
  for (int m = 1; m <= 12; ++m) columns.push_back(fmt::format("{:02}-2024", m));
  return columns;
}

// A building of v_and_months() with value `v` and the given (month, value) cells.
TableRow with_months(double v, std::vector<std::pair<int, double>> months) {
  std::vector<double> values(13, kMissing);
  values[0] = v;
  // Value "v" takes index 0, so month m sits at index m. Months that are not given stay missing,
  // which is different from a reading of 0.
  for (auto [m, x] : months) values[m] = x;
  return {"b", values};
}

TEST(Rate, WithoutSortColumnRatesByIndexAndSkipsEmptyClusters) {
  const BuildingTable table =
      make_table(v_and_months(), {with_months(1, {}), with_months(2, {}), with_months(3, {})});
  // No row has label 1, so cluster 0 rates 1 and cluster 2 rates 2, with no gap for the empty one.
  auto rated = rate(table, {2, 0, 2}, 3, std::nullopt);
  ASSERT_TRUE(rated);
  EXPECT_EQ(rated->rating_of_row, (std::vector<std::uint64_t>{2, 1, 2}));
  ASSERT_EQ(rated->summary.size(), 2u);
  EXPECT_EQ(rated->summary[0].first, 1u);
  EXPECT_EQ(rated->summary[1].first, 2u);
  EXPECT_EQ(rated->summary[1].second.size, 2u);
}

TEST(Rate, SortColumnOrdersByMeanHighestFirstAndEqualMeansKeepIndexOrder) {
  const BuildingTable table = make_table(
      v_and_months(),
      {with_months(50, {}), with_months(80, {}), with_months(20, {}), with_months(20, {})});
  // The means are 50, 80, 20 and 20. Cluster 1 comes first and cluster 0 second; clusters 2 and 3
  // tie, and the lower index gets the better rating.
  auto rated = rate(table, {0, 1, 2, 3}, 4, 0, "v");
  ASSERT_TRUE(rated);
  EXPECT_EQ(rated->rating_of_row, (std::vector<std::uint64_t>{2, 1, 3, 4}));
}

TEST(Rate, SortMeanSkipsMissingCellsAndAClusterWithoutAnySortsLast) {
  const BuildingTable table =
      make_table({"v"}, {{"a", {kMissing}}, {"b", {10}}, {"c", {kMissing}}, {"d", {1}}});
  auto rated = rate(table, {0, 1, 1, 2}, 3, 0, "v");
  ASSERT_TRUE(rated);
  // Cluster 1's mean is 10 (the missing cell does not count as 0); cluster 0 has no value.
  EXPECT_EQ(rated->rating_of_row, (std::vector<std::uint64_t>{3, 1, 1, 2}));
}

TEST(Rate, SummaryMeansPatternAndPeak) {
  const BuildingTable table = make_table(
      v_and_months(),
      {with_months(0, {{1, 10.0}, {7, 1.23455}}), with_months(0, {{1, 20.0}}), with_months(0, {})});
  auto rated = rate(table, {0, 0, 0}, 1, std::nullopt);
  ASSERT_TRUE(rated);
  const ClusterSummary& s = rated->summary.at(0).second;
  EXPECT_EQ(s.size, 3u);
  // Month totals 11.23455, 20, 0 over 3 buildings.
  EXPECT_EQ(s.mean_cooling, 10.4115);
  // A month's mean counts only the buildings that have a reading for it: January is (10 + 20) / 2
  // = 15, not 30 / 3. July has one reading, rounded to four decimals. Months without readings are
  // left out.
  EXPECT_EQ(s.monthly_pattern, (std::vector<std::pair<int, double>>{{1, 15.0}, {7, 1.2346}}));
  EXPECT_EQ(s.peak_cooling_month, 1);
  EXPECT_EQ(s.peak_cooling_value, 15.0);
}

TEST(Rate, EqualMonthMeansMakeTheLaterMonthThePeakAndNoMonthsIsUnknown) {
  const BuildingTable table = make_table(
      v_and_months(), {with_months(0, {{3, 5.0}, {8, 5.0}, {2, 1.0}}), with_months(0, {})});
  auto rated = rate(table, {0, 1}, 2, std::nullopt);
  ASSERT_TRUE(rated);
  EXPECT_EQ(rated->summary[0].second.peak_cooling_month, 8);
  const ClusterSummary& empty = rated->summary[1].second;
  // Only the month can tell that there was no data: the peak value and the mean are plain zeros,
  // just as for real readings of 0.
  EXPECT_EQ(empty.peak_cooling_month, std::nullopt);
  EXPECT_EQ(empty.peak_cooling_value, 0.0);
  EXPECT_EQ(empty.mean_cooling, 0.0);
  EXPECT_TRUE(empty.monthly_pattern.empty());
}

TEST(Rate, ZeroClustersRatesNothing) {
  const BuildingTable table = make_table(v_and_months(), {with_months(1, {}), with_months(2, {})});
  // The labels name cluster 0, but with a count of 0 they must not be used.
  auto rated = rate(table, {0, 0}, 0, std::nullopt);
  ASSERT_TRUE(rated);
  EXPECT_EQ(rated->rating_of_row, (std::vector<std::uint64_t>{0, 0}));
  EXPECT_TRUE(rated->summary.empty());
}

TEST(Rate, SortColumnWithoutAnyValueFails) {
  const BuildingTable table = make_table({"v", "w"}, {{"a", {1, kMissing}}});
  // One cluster without values merely sorts last, but when no cluster has any there is nothing to
  // order by, and the call fails. The values in "v" do not help.
  auto rated = rate(table, {0}, 1, 1, "w");
  ASSERT_FALSE(rated);
  EXPECT_EQ(rated.error().message(), "Column 'w' has no numeric values");
}

TEST(RateByCentre, SummariesFollowTheRatingsAndTakeRoomByCentreNotByRatingValue) {
  const BuildingTable table =
      make_table(v_and_months(), {with_months(0, {{1, 10.0}}), with_months(0, {{1, 2.0}}),
                                  with_months(0, {{1, 4.0}}), with_months(0, {{1, 6.0}})});
  // Centre 0 rated far above the count of centres, centre 2 unrated, label 3 out of range.
  const Ratings rated = rate_by_centre(table, {0, 1, 1, 3}, {1'000'000'000'000, 1, 0});
  // Row 0 takes the rating of centre 0, rows 1 and 2 that of centre 1, and row 3 has label 3 where
  // only 0 to 2 exist, so it stays unrated.
  EXPECT_EQ(rated.rating_of_row, (std::vector<std::uint64_t>{1'000'000'000'000, 1, 1, 0}));
  ASSERT_EQ(rated.summary.size(), 2u);
  // Summaries are in order of rating, so centre 1 comes before centre 0. Its mean is (2 + 4) / 2 =
  // 3.
  EXPECT_EQ(rated.summary[0].first, 1u);
  EXPECT_EQ(rated.summary[0].second.size, 2u);
  EXPECT_EQ(rated.summary[0].second.mean_cooling, 3.0);
  EXPECT_EQ(rated.summary[1].first, 1'000'000'000'000u);
  EXPECT_EQ(rated.summary[1].second.size, 1u);
}

}  // namespace
}  // namespace tuq
