#include "lib/cluster_ratings.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace tuq {
namespace {

using testing::building;

// Buildings with one value column "v" and the given month values (month, value).
BuildingRecord with_months(double v, std::vector<std::pair<int, double>> months) {
  BuildingRecord b = building("b", {v});
  for (auto [m, x] : months) b.monthly_values.set(m, x);
  return b;
}

ClusterAnalyzer rated(std::vector<BuildingRecord> buildings, std::vector<std::uint64_t> labels,
                      std::uint64_t clusters) {
  ClusterAnalyzer analyzer(std::move(buildings), clusters);
  analyzer.set_value_columns({"v"});
  analyzer.labels = std::move(labels);
  return analyzer;
}

TEST(RateClusters, WithoutSortColumnRatesByIndexAndSkipsEmptyClusters) {
  auto analyzer = rated({with_months(1, {}), with_months(2, {}), with_months(3, {})}, {2, 0, 2}, 3);
  ASSERT_TRUE(rate_clusters(analyzer, std::nullopt));
  EXPECT_EQ(*analyzer.labels, (std::vector<std::uint64_t>{2, 1, 2}));
  ASSERT_EQ(analyzer.summary.size(), 2u);
  EXPECT_EQ(analyzer.summary[0].first, "cluster_1");
  EXPECT_EQ(analyzer.summary[1].first, "cluster_2");
  EXPECT_EQ(analyzer.summary[1].second.size, 2u);
}

TEST(RateClusters, SortColumnOrdersByMeanHighestFirstAndEqualMeansKeepIndexOrder) {
  auto analyzer = rated({with_months(50, {}), with_months(80, {}), with_months(20, {}),
                         with_months(20, {})},
                        {0, 1, 2, 3}, 4);
  ASSERT_TRUE(rate_clusters(analyzer, "v"));
  EXPECT_EQ(*analyzer.labels, (std::vector<std::uint64_t>{2, 1, 3, 4}));
}

TEST(RateClusters, SortMeanSkipsMissingCellsAndAClusterWithoutAnySortsLast) {
  auto analyzer = rated({building("a", {kMissing}), building("b", {10}), building("c", {kMissing}),
                         building("d", {1})},
                        {0, 1, 1, 2}, 3);
  ASSERT_TRUE(rate_clusters(analyzer, "v"));
  // Cluster 1's mean is 10 (the missing cell does not count as 0); cluster 0 has no value.
  EXPECT_EQ(*analyzer.labels, (std::vector<std::uint64_t>{3, 1, 1, 2}));
}

TEST(RateClusters, SummaryMeansPatternAndPeak) {
  auto analyzer = rated({with_months(0, {{1, 10.0}, {7, 1.23455}}), with_months(0, {{1, 20.0}}),
                         with_months(0, {})},
                        {0, 0, 0}, 1);
  ASSERT_TRUE(rate_clusters(analyzer, std::nullopt));
  const ClusterSummary& s = analyzer.summary.at(0).second;
  EXPECT_EQ(s.size, 3u);
  // Month totals 11.23455, 20, 0 over 3 buildings.
  EXPECT_EQ(s.mean_cooling, 10.4115);
  EXPECT_EQ(s.monthly_pattern, (std::vector<std::pair<std::string, double>>{{"Jan", 15.0},
                                                                           {"Jul", 1.2346}}));
  EXPECT_EQ(s.peak_cooling_month, "Jan");
  EXPECT_EQ(s.peak_cooling_value, 15.0);
}

TEST(RateClusters, EqualMonthMeansMakeTheLaterMonthThePeakAndNoMonthsIsUnknown) {
  auto analyzer = rated({with_months(0, {{3, 5.0}, {8, 5.0}, {2, 1.0}}), with_months(0, {})},
                        {0, 1}, 2);
  ASSERT_TRUE(rate_clusters(analyzer, std::nullopt));
  EXPECT_EQ(analyzer.summary[0].second.peak_cooling_month, "Aug");
  const ClusterSummary& empty = analyzer.summary[1].second;
  EXPECT_EQ(empty.peak_cooling_month, "unknown");
  EXPECT_EQ(empty.peak_cooling_value, 0.0);
  EXPECT_EQ(empty.mean_cooling, 0.0);
  EXPECT_TRUE(empty.monthly_pattern.empty());
}

TEST(RateClusters, ZeroClustersRatesNothing) {
  auto analyzer = rated({with_months(1, {}), with_months(2, {})}, {0, 0}, 0);
  ASSERT_TRUE(rate_clusters(analyzer, std::nullopt));
  EXPECT_EQ(*analyzer.labels, (std::vector<std::uint64_t>{0, 0}));
  EXPECT_TRUE(analyzer.summary.empty());
}

TEST(RateClusters, FailuresChangeNothing) {
  struct Case {
    std::optional<std::string> sort_by;
    std::vector<BuildingRecord> buildings;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"V", {building("a", {1})}, "Column 'V' not found in data. Available columns: v, w"},
      {"w", {building("a", {1, kMissing})}, "Column 'w' has no numeric values"},
  };
  for (const Case& c : cases) {
    ClusterAnalyzer analyzer(c.buildings, 1);
    analyzer.set_value_columns({"v", "w"});
    analyzer.labels = std::vector<std::uint64_t>{0};
    auto status = rate_clusters(analyzer, c.sort_by);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), c.message);
    EXPECT_EQ(*analyzer.labels, std::vector<std::uint64_t>{0});
    EXPECT_TRUE(analyzer.summary.empty());
  }
  ClusterAnalyzer unlabelled({building("a", {1})}, 1);
  EXPECT_EQ(rate_clusters(unlabelled, std::nullopt).error().message(), "Labels not computed");
}

}  // namespace
}  // namespace tuq
