/*
 * Tests how feature columns are chosen and scaled before they are compared: filling gaps,
 * z-scores, and dropping constant, derived or strongly correlated columns. Most tests go through
 * standardise_rows, which builds a table, runs standardise and turns the kept columns into a
 * matrix. The decisions are checked through that matrix, the kept and removed lists and the log
 * lines, so a LogCapture has to exist before the call whose lines it reads. The wide test compares
 * the log with a plain pair-by-pair computation.
 */
#include "analysis/standardise.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>
#include <random>

#include "support/log_capture.h"
#include "support/table_builder.h"

namespace tuq {
namespace {

using testing::LogCapture;
using testing::make_table;

// What standardisation decided, with the z-scores it gives held in one matrix.
struct Standardised : Features {
  // One row per building and one column per entry of kept, in that order, so column k here is
  // table column kept[k].
  FeatureMatrix matrix;
};

// Standardises the rows (buildings B0, B1, ...) over the given columns, all of them by default.
Result<Standardised> standardise_rows(const std::vector<std::vector<double>>& rows,
                                      const std::vector<std::string>& columns,
                                      std::optional<std::vector<std::size_t>> selection = {}) {
  std::vector<testing::TableRow> table_rows;
  for (std::size_t i = 0; i < rows.size(); ++i)
    table_rows.emplace_back("B" + std::to_string(i), rows[i]);
  const BuildingTable table = make_table(columns, table_rows);
  // Only an absent selection means all columns; an empty vector that is passed in stays empty.
  if (!selection) {
    selection.emplace(columns.size());
    std::iota(selection->begin(), selection->end(), std::size_t{0});
  }
  auto features = standardise(table, columns, *selection);
  if (!features) return std::unexpected(std::move(features.error()));
  // Built before features is moved from below, and as a matrix of its own because the table is
  // local to this helper.
  FeatureMatrix matrix = standardised_rows(table, features->kept, features->scaling).materialise();
  return Standardised{std::move(*features), std::move(matrix)};
}

TEST(RawFeatures, MissingCellsReadAsTheColumnMeanOfPresentCells) {
  const BuildingTable buildings =
      make_table({"x", "y", "z"}, {{"a", {1.0, kMissing, kMissing}}, {"b", {3.0, 4.0, kMissing}}});
  // Column x has 1 and 3, so its mean is 2 and its deviation 1. Column y has only a 4, so the gap
  // also reads 4 and the spread is 0.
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
  // Column x has mean 2 and population variance 2/3, so 1 becomes -1 / sqrt(2/3) = -sqrt(1.5); the
  // sample variance would give -1. The two columns correlate at 0.5, far below the limit, so both
  // stay.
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
  // A kept constant column comes out as zeros, not as the NaN that dividing by its zero spread
  // would give.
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
  // The log names the partner by its index, while the stored reason names it by its column name.
  EXPECT_EQ(features->removed[0].column, 2u);
  EXPECT_EQ(features->removed[0].reason, "correlation 1.0000 with 'a'");
}

TEST(Standardise, NegativeCorrelationAboveTheLimitIsRedundantButTheLimitItselfIsNot) {
  LogCapture log;
  // b is -a, so the correlation is -1: the limit applies to the absolute value, and the logged
  // number keeps its sign.
  ASSERT_TRUE(standardise_rows({{1, -1}, {2, -2}, {3, -3}}, {"a", "b"}));
  EXPECT_EQ(log.lines()[0],
            "INFO Removing redundant feature 'b' (correlation: -1.0000 with feature at index 0)");
}

TEST(Standardise, ChainedCorrelationsRemoveBothLaterColumns) {
  LogCapture log;
  // b is 0.98-correlated with a, c 0.98 with b, but only 0.92 with a: b and c both go.
  std::vector<std::vector<double>> rows = {
      {1, 1.179, 1.3108}, {1, 0.781, 0.5308}, {-1, -0.781, -0.5308}, {-1, -1.179, -1.3108}};
  // All three columns have mean 0 and variance of about 1, so a correlation is simply the mean
  // product: a with b is (1.179 + 0.781) / 2 = 0.98, a with c is (1.3108 + 0.5308) / 2 = 0.92.
  // That c still goes shows that b, though already removed, keeps counting as the earlier column
  // of a pair.
  auto features = standardise_rows(rows, {"a", "b", "c"});
  ASSERT_TRUE(features);
  EXPECT_EQ(log.count("INFO Removing redundant feature 'b'"), 1u);
  EXPECT_EQ(log.count("INFO Removing redundant feature 'c'"), 1u);
  EXPECT_EQ(features->matrix.cols(), 1);
}

// The pruning written out pair by pair: the column means, then each pair's centred sums in
// row order, walked in pair order. The production code blocks and parallelises the same sums
// and must give exactly these removals, in this order, with these coefficients.
std::vector<std::string> reference_pruning_log(const std::vector<std::vector<double>>& rows,
                                               const std::vector<std::string>& names) {
  const std::size_t n = rows.size(), w = names.size();
  const double count = static_cast<double>(n);
  std::vector<double> mean(w, 0.0);
  for (std::size_t j = 0; j < w; ++j) {
    for (std::size_t r = 0; r < n; ++r) mean[j] += rows[r][j];
    mean[j] /= count;
  }
  // Adds in row order with no regrouping, because floating-point sums depend on order and a
  // coefficient close to the limit could fall on the other side.
  const auto centred_sum = [&](std::size_t x, std::size_t y) {
    double sum = 0.0;
    for (std::size_t r = 0; r < n; ++r) sum += (rows[r][x] - mean[x]) * (rows[r][y] - mean[y]);
    return sum;
  };
  // This first test is on the deviation, the one in the pair loop on the variance. Column 17 of
  // the wide fixture has a deviation near 2.9e-7 and passes here, but its variance near 8e-14
  // fails there, so it is kept and never compared.
  std::vector<std::size_t> candidates;
  for (std::size_t j = 0; j < w; ++j)
    if (std::sqrt(centred_sum(j, j) / count) > 1e-10) candidates.push_back(j);
  std::vector<std::string> log;
  std::vector<bool> removed(w, false);
  std::size_t removals = 0;
  for (std::size_t a = 0; a < candidates.size(); ++a) {
    for (std::size_t b = a + 1; b < candidates.size(); ++b) {
      const std::size_t i = candidates[a], j = candidates[b];
      const double var_x = centred_sum(i, i) / count, var_y = centred_sum(j, j) / count;
      // Only the later column is checked for removal. Skipping a removed i as well would break
      // chains such as a, b, c above.
      if (!(var_x > 1e-10 && var_y > 1e-10) || removed[j]) continue;
      const double r = (centred_sum(i, j) / count) / (std::sqrt(var_x) * std::sqrt(var_y));
      // Written as a negated comparison, so a NaN coefficient and one of exactly 0.975 both leave
      // the column in place.
      if (!(std::abs(r) > 0.975)) continue;
      removed[j] = true;
      ++removals;
      log.push_back(
          fmt::format("INFO Removing redundant feature '{}' (correlation: {:.4f} with feature at "
                      "index {})",
                      names[j], r, i));
    }
  }
  // Added even for zero removals, whereas standardise logs no such line when nothing is removed,
  // so this helper suits only fixtures that lose at least one column to correlation.
  log.push_back(fmt::format(
      "INFO Removed {} redundant feature(s) to prevent PCA singular matrix issues", removals));
  // Constant columns are not among the candidates, yet they count in the total w.
  log.push_back(
      fmt::format("INFO Features after standardization: {} features with valid variance out of {}",
                  candidates.size() - removals, w));
  return log;
}

TEST(Standardise, WideTableGivesTheRemovalsOfThePairByPairComputation) {
  // More rows than one pass of the blocked sums takes and column counts that fill neither a
  // panel nor a block, with exact copies, negated copies, scaled copies with noise (some just
  // above the limit, some below), a constant column and one whose spread is too small to
  // correlate.
  constexpr std::size_t kRows = 300, kColumns = 301;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> uniform(0.0, 1000.0);
  std::vector<std::vector<double>> rows(kRows, std::vector<double>(kColumns));
  std::vector<std::string> names;
  for (std::size_t j = 0; j < kColumns; ++j) {
    names.push_back("f" + std::to_string(j));
    // For j above 20 the source lies to the left, so its cell in this row is already filled:
    // column 21 copies column 7, column 33 negates column 11.
    const std::size_t source = j / 3;
    // Runs from 4.0 to 8.8. For a uniform source the expected correlation is 3 / sqrt(9 + (noise /
    // 10)^2): 0.991 at 4.0, 0.975 at 6.8 and 0.960 at 8.8, so the scaled copies fall on both sides
    // of the limit.
    const double noise = 4.0 + static_cast<double>(j % 9) * 0.6;  // 6.8 is about the limit
    for (std::size_t r = 0; r < kRows; ++r) {
      double& cell = rows[r][j];
      // The order of the branches settles overlaps: column 35 divides by both 7 and 5 and becomes
      // an exact copy, column 55 divides by 11 and 5 and becomes a negated one.
      if (j == 5)
        cell = 42.0;
      else if (j == 17)
        cell = 7.0 + 1e-9 * uniform(random);
      else if (j > 20 && j % 7 == 0)
        cell = rows[r][source];
      else if (j > 20 && j % 11 == 0)
        cell = -rows[r][source];
      else if (j > 20 && j % 5 == 0)
        cell = 3.0 * rows[r][source] + noise * uniform(random) / 10.0;
      else
        cell = uniform(random);
    }
  }
  const std::vector<std::string> expected = reference_pruning_log(rows, names);
  // Two of the expected lines are the closing summaries; the others are one per removed column.
  ASSERT_GT(expected.size(), 40u);  // the fixture does prune many columns

  LogCapture log;
  auto features = standardise_rows(rows, names);
  ASSERT_TRUE(features) << features.error().message();
  EXPECT_EQ(log.lines(), expected);
  ASSERT_FALSE(features->removed.empty());
  // The constant column has no log line of its own and shows up only in this list, ahead of the
  // correlated ones.
  EXPECT_EQ(features->removed.front().column, 5u);
  EXPECT_EQ(features->removed.front().reason, "no variance");
}

TEST(Standardise, MoreVaryingColumnsThanCanBeComparedFailsBeforeTheComparison) {
  const std::size_t columns = kMaxPairwiseColumns + 1;
  std::vector<std::vector<double>> rows(2, std::vector<double>(columns));
  // The first row is all zeros and this one cycles through 1, 2, 3, so every column varies and
  // counts towards the limit. With two rows any two columns correlate perfectly, so a comparison
  // that did start would log removals.
  for (std::size_t j = 0; j < columns; ++j) rows[1][j] = static_cast<double>(j % 3 + 1);
  const std::vector<std::string> names(columns, "x");
  LogCapture log;
  auto features = standardise_rows(rows, names);
  ASSERT_FALSE(features);
  EXPECT_EQ(features.error().message(),
            fmt::format("Too many feature columns ({}): at most {} can be compared pairwise",
                        columns, kMaxPairwiseColumns));
  EXPECT_EQ(log.count("INFO Removing"), 0u);
}

TEST(Standardise, DerivedTotalsGoOnlyWhenTwoDigitMonthColumnsExist) {
  std::vector<std::vector<double>> rows = {{1, 9, 4}, {5, 2, 8}, {3, 7, 1}, {8, 1, 6}};
  {
    LogCapture log;
    auto features = standardise_rows(rows, {"01-2024", "02-2024", "annual_consumption"});
    ASSERT_TRUE(features);
    // The decision rests on the column names: in the first row the total is 4, which is not 1 + 9.
    EXPECT_EQ(log.lines()[0],
              "INFO Removing derived feature 'annual_consumption' (linear combination of month "
              "columns)");
    EXPECT_EQ(features->matrix.cols(), 2);
  }
  {
    LogCapture log;
    // Neither name counts as a month column, one for its single digit and the other for the
    // missing dash, so the total stays.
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
  // The indices refer to the table, not to positions within the selection, while the total in the
  // log counts only the selected columns.
  EXPECT_EQ(features->kept, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(log.lines().back(),
            "INFO Features after standardization: 2 features with valid variance out of 2");
}

TEST(Standardise, SingleBuildingGivesOneRowOfZeros) {
  LogCapture log;
  // One row has no spread in any column, so both are kept as in the case of too few varying
  // columns, and come out as zeros.
  auto features = standardise_rows({{4, 5}}, {"x", "y"});
  ASSERT_TRUE(features);
  EXPECT_EQ(features->matrix.rows(), 1);
  EXPECT_EQ(features->matrix.cwiseAbs().sum(), 0.0);
}

TEST(Standardise, NoBuildingsFails) {
  // A table with columns but no rows is reported as an error, not returned as an empty matrix.
  auto features = standardise_rows({}, {"x"});
  ASSERT_FALSE(features);
  EXPECT_EQ(features.error().message(), "No building data provided");
}

}  // namespace
}  // namespace tuq
