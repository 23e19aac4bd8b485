#include "lib/feature_pruning.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/log_capture.h"

namespace tuq {
namespace {

using testing::building;
using testing::LogCapture;

ClusterAnalyzer analyzer_of(std::vector<std::vector<double>> rows,
                            std::vector<std::string> columns) {
  std::vector<BuildingRecord> buildings;
  for (std::size_t i = 0; i < rows.size(); ++i)
    buildings.push_back(building("B" + std::to_string(i), rows[i]));
  ClusterAnalyzer analyzer(std::move(buildings), 2);
  analyzer.set_value_columns(std::move(columns));
  return analyzer;
}

TEST(RawFeatures, MissingCellsReadAsTheColumnMeanOfPresentCells) {
  const BuildingTable buildings = BuildingTable::from_records(std::vector<BuildingRecord>{
      building("a", {1.0, kMissing, kMissing}), building("b", {3.0, 4.0, kMissing})});
  RawFeatures raw(buildings, {0, 1, 2});
  EXPECT_EQ(raw(0, 1), 4.0);
  EXPECT_EQ(raw(1, 1), 4.0);
  EXPECT_EQ(raw(0, 2), 0.0);  // a column without any number
  ColumnStatistics stats = column_statistics(raw);
  EXPECT_DOUBLE_EQ(stats.mean[0], 2.0);
  EXPECT_DOUBLE_EQ(stats.std_dev[0], 1.0);  // population, not sample
  EXPECT_EQ(stats.std_dev[1], 0.0);
}

TEST(PrepareFeatures, StandardisesWithPopulationStatistics) {
  LogCapture log;
  auto analyzer = analyzer_of({{1, 10}, {2, 30}, {3, 20}}, {"x", "y"});
  ASSERT_TRUE(prepare_features(analyzer));
  const FeatureMatrix& f = *analyzer.features;
  ASSERT_EQ(f.cols(), 2);
  EXPECT_NEAR(f(0, 0), -std::sqrt(1.5), 1e-12);
  EXPECT_NEAR(f(1, 0), 0.0, 1e-12);
  EXPECT_NEAR(f(2, 0), std::sqrt(1.5), 1e-12);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "INFO Features after standardization: 2 features with valid "
                             "variance out of 2"});
}

TEST(PrepareFeatures, TooFewVaryingColumnsKeepsAllColumns) {
  LogCapture log;
  auto analyzer = analyzer_of({{1, 5, 7}, {2, 5, 7}, {3, 5, 7}}, {"x", "c1", "c2"});
  ASSERT_TRUE(prepare_features(analyzer));
  EXPECT_EQ(log.lines().front(), "WARN Too few features with variance, using all features");
  EXPECT_EQ(log.lines().back(),
            "INFO Features after standardization: 3 features with valid variance out of 3");
  EXPECT_EQ(analyzer.features->col(1).cwiseAbs().sum(), 0.0);
  EXPECT_NE(analyzer.features->col(0).cwiseAbs().sum(), 0.0);
}

TEST(PrepareFeatures, RemovesTheLaterOfTwoCorrelatedColumns) {
  LogCapture log;
  // Columns 0 and 2 are identical; column 1 is independent of both.
  auto analyzer = analyzer_of({{1, 5, 1}, {2, 1, 2}, {3, 4, 3}, {4, 2, 4}}, {"a", "b", "c"});
  ASSERT_TRUE(prepare_features(analyzer));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "INFO Removing redundant feature 'c' (correlation: 1.0000 with feature at index 0)",
                "INFO Removed 1 redundant feature(s) to prevent PCA singular matrix issues",
                "INFO Features after standardization: 2 features with valid variance out of 3"}));
}

TEST(PrepareFeatures, NegativeCorrelationAboveTheLimitIsRedundantButTheLimitItselfIsNot) {
  LogCapture log;
  auto analyzer = analyzer_of({{1, -1}, {2, -2}, {3, -3}}, {"a", "b"});
  ASSERT_TRUE(prepare_features(analyzer));
  EXPECT_EQ(log.lines()[0],
            "INFO Removing redundant feature 'b' (correlation: -1.0000 with feature at index 0)");
}

TEST(PrepareFeatures, ChainedCorrelationsRemoveBothLaterColumns) {
  LogCapture log;
  // b is 0.98-correlated with a, c 0.98 with b, but only 0.92 with a: b and c both go.
  std::vector<std::vector<double>> rows = {{1, 1.179, 1.3108},
                                           {1, 0.781, 0.5308},
                                           {-1, -0.781, -0.5308},
                                           {-1, -1.179, -1.3108}};
  auto analyzer = analyzer_of(rows, {"a", "b", "c"});
  ASSERT_TRUE(prepare_features(analyzer));
  EXPECT_EQ(log.count("INFO Removing redundant feature 'b'"), 1u);
  EXPECT_EQ(log.count("INFO Removing redundant feature 'c'"), 1u);
  EXPECT_EQ(analyzer.features->cols(), 1);
}

TEST(PrepareFeatures, DerivedTotalsGoOnlyWhenTwoDigitMonthColumnsExist) {
  std::vector<std::vector<double>> rows = {{1, 9, 4}, {5, 2, 8}, {3, 7, 1}, {8, 1, 6}};
  {
    LogCapture log;
    auto analyzer = analyzer_of(rows, {"01-2024", "02-2024", "annual_consumption"});
    ASSERT_TRUE(prepare_features(analyzer));
    EXPECT_EQ(log.lines()[0],
              "INFO Removing derived feature 'annual_consumption' (linear combination of month "
              "columns)");
    EXPECT_EQ(analyzer.features->cols(), 2);
  }
  {
    LogCapture log;
    auto analyzer = analyzer_of(rows, {"1-2024", "02x2024", "annual_consumption"});
    ASSERT_TRUE(prepare_features(analyzer));
    EXPECT_EQ(log.count("INFO Removing derived"), 0u);
    EXPECT_EQ(analyzer.features->cols(), 3);
  }
}

TEST(PrepareFeatures, SelectedColumnsAreTheOnlyRawFeatures) {
  LogCapture log;
  auto analyzer = analyzer_of({{1, 10, 3}, {2, 30, 1}, {3, 20, 2}}, {"x", "y", "z"});
  analyzer.set_feature_columns({0, 2});
  ASSERT_TRUE(prepare_features(analyzer));
  EXPECT_EQ(analyzer.features->cols(), 2);
  EXPECT_EQ(log.lines().back(),
            "INFO Features after standardization: 2 features with valid variance out of 2");
}

TEST(PrepareFeatures, SingleBuildingGivesOneRowOfZeros) {
  LogCapture log;
  auto analyzer = analyzer_of({{4, 5}}, {"x", "y"});
  ASSERT_TRUE(prepare_features(analyzer));
  EXPECT_EQ(analyzer.features->rows(), 1);
  EXPECT_EQ(analyzer.features->cwiseAbs().sum(), 0.0);
}

TEST(PrepareFeatures, NoBuildingsFails) {
  ClusterAnalyzer analyzer({}, 2);
  auto prepared = prepare_features(analyzer);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message(), "No building data provided");
  EXPECT_FALSE(analyzer.features);
}

}  // namespace
}  // namespace tuq
