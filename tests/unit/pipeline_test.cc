#include "lib/cluster_analyzer.h"

#include <gtest/gtest.h>

#include <random>

#include "analysis/run_cluster_analysis.h"
#include "support/log_capture.h"

namespace tuq {
namespace {

using testing::LogCapture;

// Buildings with twelve months and a floor area, in two consumption groups.
std::vector<BuildingRecord> two_groups(int per_group) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> jitter(0.9, 1.1);
  std::vector<BuildingRecord> buildings;
  for (int i = 0; i < 2 * per_group; ++i) {
    BuildingRecord b;
    b.building_id = "B" + std::to_string(i);
    const bool big = i % 2 == 1;
    for (int m = 1; m <= 12; ++m) {
      const double v = (big ? 1000.0 : 100.0) * (1.0 + (m == 7 ? 0.5 : 0.0)) * jitter(gen);
      b.values.push_back(v);
      b.monthly_values.set(m, v);
    }
    b.values.push_back(big ? 5000.0 * jitter(gen) : 400.0 * jitter(gen));
    buildings.push_back(std::move(b));
  }
  return buildings;
}

std::vector<std::string> columns() {
  std::vector<std::string> names;
  for (int m = 1; m <= 12; ++m) names.push_back(fmt::format("{:02}-2024", m));
  names.push_back("floor_area");
  return names;
}

TEST(Pipeline, RunsEveryStageAndLogsInOrder) {
  LogCapture log;
  ClusterAnalyzer analyzer(two_groups(20), 2);
  analyzer.set_value_columns(columns());
  auto result = analyzer.run_pipeline("floor_area");
  ASSERT_TRUE(result) << result.error().message();

  ASSERT_EQ(result->rated_buildings.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(result->rated_buildings[i].building_id, "B" + std::to_string(i));
    // The big buildings have the larger floor area, so they rate 1.
    EXPECT_EQ(result->rated_buildings[i].ratings, i % 2 == 1 ? 1u : 2u);
  }
  ASSERT_EQ(result->summary.size(), 2u);
  EXPECT_EQ(result->summary[0].second.peak_cooling_month, "Jul");
  EXPECT_EQ(result->correlations.size(), 13u);
  ASSERT_TRUE(result->silhouette_score);

  const auto& lines = log.lines();
  const auto position = [&](const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(position("INFO Features after standardization"), position("INFO K-means"));
  EXPECT_LT(position("INFO K-means"), position("INFO Silhouette score: 0."));
  const int header = position("INFO Feature correlations with cluster ratings (sorted by "
                              "negative correlation):");
  ASSERT_GT(header, position("INFO Silhouette score"));
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(header) + 1 + 13);
  EXPECT_EQ(lines.back().rfind("INFO   ", 0), 0u);
}

TEST(Pipeline, IsDeterministic) {
  auto run = [] {
    ClusterAnalyzer analyzer(two_groups(30), 4);
    analyzer.set_value_columns(columns());
    return analyzer.run_pipeline(std::nullopt);
  };
  auto first = run(), second = run();
  ASSERT_TRUE(first && second);
  for (std::size_t i = 0; i < first->rated_buildings.size(); ++i)
    EXPECT_EQ(first->rated_buildings[i].ratings, second->rated_buildings[i].ratings);
  EXPECT_EQ(first->correlations, second->correlations);
  EXPECT_EQ(first->silhouette_score, second->silhouette_score);
}

TEST(Pipeline, ClusterCountIsCappedAndZeroRatesNothing) {
  EXPECT_EQ(ClusterAnalyzer(two_groups(2), 10).n_clusters, 4u);
  LogCapture log;
  ClusterAnalyzer analyzer(two_groups(3), 0);
  analyzer.set_value_columns(columns());
  auto result = analyzer.run_pipeline(std::nullopt);
  ASSERT_TRUE(result);
  for (const auto& b : result->rated_buildings) EXPECT_EQ(b.ratings, 0u);
  EXPECT_TRUE(result->summary.empty());
  for (const auto& [name, value] : result->correlations) EXPECT_EQ(value, 0.0) << name;
  EXPECT_EQ(log.count("INFO Silhouette"), 0u);
}

TEST(Pipeline, UnknownSortColumnFailsAfterTheSilhouetteLine) {
  LogCapture log;
  ClusterAnalyzer analyzer(two_groups(5), 2);
  analyzer.set_value_columns(columns());
  auto result = analyzer.run_pipeline("Floor_area");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message().rfind("Column 'Floor_area' not found in data. Available "
                                           "columns: 01-2024, 02-2024,",
                                           0),
            0u);
  EXPECT_EQ(log.count("INFO Silhouette score"), 1u);
  EXPECT_EQ(log.count("INFO Feature correlations"), 0u);
}

TEST(SelectFeatureColumns, NamesTrimmedEmptyPiecesIgnoredValueColumnOrderKept) {
  const std::vector<std::string> value_columns = {"01-2024", "floor_area", "annual_consumption"};
  EXPECT_EQ(*select_feature_columns(" annual_consumption ,, 01-2024", value_columns),
            (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(select_feature_columns(" , ", value_columns).error().message(),
            "No columns given in --columns");
  EXPECT_EQ(select_feature_columns("floor", value_columns).error().message(),
            "Column 'floor' not found in data. Available columns: 01-2024, floor_area, "
            "annual_consumption");
}

}  // namespace
}  // namespace tuq
