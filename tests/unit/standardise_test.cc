#include "analysis/standardise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>

#include "support/log_capture.h"
#include "support/table_builder.h"

namespace tuq {
namespace {

using testing::LogCapture;
using testing::make_table;

// Standardises the rows (buildings B0, B1, ...) over the given columns, all of them by default.
Result<Features> standardise_rows(const std::vector<std::vector<double>>& rows,
                                  const std::vector<std::string>& columns,
                                  std::optional<std::vector<std::size_t>> selection = {}) {
  std::vector<testing::TableRow> table_rows;
  for (std::size_t i = 0; i < rows.size(); ++i)
    table_rows.emplace_back("B" + std::to_string(i), rows[i]);
  const BuildingTable table = make_table(columns, table_rows);
  if (!selection) {
    selection.emplace(columns.size());
    std::iota(selection->begin(), selection->end(), std::size_t{0});
  }
  return standardise(table, columns, *selection);
}

TEST(RawFeatures, MissingCellsReadAsTheColumnMeanOfPresentCells) {
  const BuildingTable buildings =
      make_table({"x", "y", "z"}, {{"a", {1.0, kMissing, kMissing}}, {"b", {3.0, 4.0, kMissing}}});
  RawFeatures raw(buildings, {0, 1, 2});
  EXPECT_EQ(raw(0, 1), 4.0);
  EXPECT_EQ(raw(1, 1), 4.0);
  EXPECT_EQ(raw(0, 2), 0.0);  // a column without any number
  ColumnStatistics stats = column_statistics(raw);
  EXPECT_DOUBLE_EQ(stats.mean[0], 2.0);
  EXPECT_DOUBLE_EQ(stats.std_dev[0], 1.0);  // population, not sample
  EXPECT_EQ(stats.std_dev[1], 0.0);
}

TEST(Standardise, UsesPopulationStatistics) {
  LogCapture log;
  auto features = standardise_rows({{1, 10}, {2, 30}, {3, 20}}, {"x", "y"});
  ASSERT_TRUE(features) << features.error().message();
  const FeatureMatrix& f = features->matrix;
  ASSERT_EQ(f.cols(), 2);
  EXPECT_NEAR(f(0, 0), -std::sqrt(1.5), 1e-12);
  EXPECT_NEAR(f(1, 0), 0.0, 1e-12);
  EXPECT_NEAR(f(2, 0), std::sqrt(1.5), 1e-12);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"INFO Features after standardization: 2 features with valid "
                                     "variance out of 2"});
}

TEST(Standardise, TooFewVaryingColumnsKeepsAllColumns) {
  LogCapture log;
  auto features = standardise_rows({{1, 5, 7}, {2, 5, 7}, {3, 5, 7}}, {"x", "c1", "c2"});
  ASSERT_TRUE(features);
  EXPECT_EQ(log.lines().front(), "WARN Too few features with variance, using all features");
  EXPECT_EQ(log.lines().back(),
            "INFO Features after standardization: 3 features with valid variance out of 3");
  EXPECT_EQ(features->matrix.col(1).cwiseAbs().sum(), 0.0);
  EXPECT_NE(features->matrix.col(0).cwiseAbs().sum(), 0.0);
}

TEST(Standardise, RemovesTheLaterOfTwoCorrelatedColumns) {
  LogCapture log;
  // Columns 0 and 2 are identical; column 1 is independent of both.
  auto features = standardise_rows({{1, 5, 1}, {2, 1, 2}, {3, 4, 3}, {4, 2, 4}}, {"a", "b", "c"});
  ASSERT_TRUE(features);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "INFO Removing redundant feature 'c' (correlation: 1.0000 with feature at index 0)",
                "INFO Removed 1 redundant feature(s) to prevent PCA singular matrix issues",
                "INFO Features after standardization: 2 features with valid variance out of 3"}));
  EXPECT_EQ(features->kept, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(features->removed.size(), 1u);
  EXPECT_EQ(features->removed[0].column, 2u);
  EXPECT_EQ(features->removed[0].reason, "correlation 1.0000 with 'a'");
}

TEST(Standardise, NegativeCorrelationAboveTheLimitIsRedundantButTheLimitItselfIsNot) {
  LogCapture log;
  ASSERT_TRUE(standardise_rows({{1, -1}, {2, -2}, {3, -3}}, {"a", "b"}));
  EXPECT_EQ(log.lines()[0],
            "INFO Removing redundant feature 'b' (correlation: -1.0000 with feature at index 0)");
}

TEST(Standardise, ChainedCorrelationsRemoveBothLaterColumns) {
  LogCapture log;
  // b is 0.98-correlated with a, c 0.98 with b, but only 0.92 with a: b and c both go.
  std::vector<std::vector<double>> rows = {
      {1, 1.179, 1.3108}, {1, 0.781, 0.5308}, {-1, -0.781, -0.5308}, {-1, -1.179, -1.3108}};
  auto features = standardise_rows(rows, {"a", "b", "c"});
  ASSERT_TRUE(features);
  EXPECT_EQ(log.count("INFO Removing redundant feature 'b'"), 1u);
  EXPECT_EQ(log.count("INFO Removing redundant feature 'c'"), 1u);
  EXPECT_EQ(features->matrix.cols(), 1);
}

TEST(Standardise, DerivedTotalsGoOnlyWhenTwoDigitMonthColumnsExist) {
  std::vector<std::vector<double>> rows = {{1, 9, 4}, {5, 2, 8}, {3, 7, 1}, {8, 1, 6}};
  {
    LogCapture log;
    auto features = standardise_rows(rows, {"01-2024", "02-2024", "annual_consumption"});
    ASSERT_TRUE(features);
    EXPECT_EQ(log.lines()[0],
              "INFO Removing derived feature 'annual_consumption' (linear combination of month "
              "columns)");
    EXPECT_EQ(features->matrix.cols(), 2);
  }
  {
    LogCapture log;
    auto features = standardise_rows(rows, {"1-2024", "02x2024", "annual_consumption"});
    ASSERT_TRUE(features);
    EXPECT_EQ(log.count("INFO Removing derived"), 0u);
    EXPECT_EQ(features->matrix.cols(), 3);
  }
}

TEST(Standardise, SelectedColumnsAreTheOnlyRawFeatures) {
  LogCapture log;
  auto features = standardise_rows({{1, 10, 3}, {2, 30, 1}, {3, 20, 2}}, {"x", "y", "z"},
                                   std::vector<std::size_t>{0, 2});
  ASSERT_TRUE(features);
  EXPECT_EQ(features->matrix.cols(), 2);
  EXPECT_EQ(features->kept, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(log.lines().back(),
            "INFO Features after standardization: 2 features with valid variance out of 2");
}

TEST(Standardise, SingleBuildingGivesOneRowOfZeros) {
  LogCapture log;
  auto features = standardise_rows({{4, 5}}, {"x", "y"});
  ASSERT_TRUE(features);
  EXPECT_EQ(features->matrix.rows(), 1);
  EXPECT_EQ(features->matrix.cwiseAbs().sum(), 0.0);
}

TEST(Standardise, NoBuildingsFails) {
  auto features = standardise_rows({}, {"x"});
  ASSERT_FALSE(features);
  EXPECT_EQ(features.error().message(), "No building data provided");
}

}  // namespace
}  // namespace tuq
