#include "analysis/correlations.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/table_builder.h"

namespace tuq {
namespace {

using testing::make_table;

TEST(Correlations, OnePerColumnNamedByHeaderSortedAscendingWithStableTies) {
  const std::vector<std::string> columns = {"up", "down", "flat", "gappy"};
  const BuildingTable table = make_table(
      columns, {{"a", {10, 20, 5, 1}}, {"b", {20, 10, 5, kMissing}}, {"c", {30, 0, 5, 3}}});
  const Correlations correlations = correlate(table, columns, {1, 2, 3});
  ASSERT_EQ(correlations.size(), 4u);
  EXPECT_EQ(correlations[0].first, "down");
  EXPECT_DOUBLE_EQ(correlations[0].second, -1.0);
  EXPECT_EQ(correlations[1], (std::pair<std::string, double>{"flat", 0.0}));
  EXPECT_EQ(correlations[2].first, "up");
  EXPECT_DOUBLE_EQ(correlations[2].second, 1.0);
  // Only buildings a and c have "gappy": ratings 1 and 3 against 1 and 3.
  EXPECT_EQ(correlations[3].first, "gappy");
  EXPECT_DOUBLE_EQ(correlations[3].second, 1.0);
}

TEST(Correlations, EqualRatingsOrTooFewValuesGiveZeroInColumnOrder) {
  const std::vector<std::string> columns = {"x", "y"};
  const BuildingTable table = make_table(columns, {{"a", {1, kMissing}}, {"b", {2, 7}}});
  EXPECT_EQ(correlate(table, columns, {1, 1}), (Correlations{{"x", 0.0}, {"y", 0.0}}));
}

TEST(Correlations, AConstantColumnIsExactlyZeroEvenWhenItsMeanRounds) {
  // The mean of three 0.1 is not 0.1 in binary; the column must still count as constant.
  const std::vector<std::string> columns = {"x"};
  const BuildingTable table = make_table(columns, {{"a", {0.1}}, {"b", {0.1}}, {"c", {0.1}}});
  const Correlations correlations = correlate(table, columns, {1, 2, 3});
  ASSERT_EQ(correlations.size(), 1u);
  EXPECT_EQ(correlations[0].second, 0.0);
  EXPECT_FALSE(std::signbit(correlations[0].second));
}

TEST(Correlations, TinyValuesGiveTheCoefficientOfTheSameValuesAtOrdinaryScale) {
  // Squares of values near 1e-162 fall below the smallest normal double; computed from them the
  // coefficient came out beyond 1. Scaled by a power of two, the values must give the same bits.
  const std::vector<std::string> columns = {"x"};
  const double tiny = 0x1p-540, values[] = {5, 1, 3, 8};
  std::vector<testing::TableRow> small, ordinary;
  for (std::size_t i = 0; i < 4; ++i) {
    small.push_back({std::to_string(i), {values[i] * tiny}});
    ordinary.push_back({std::to_string(i), {values[i]}});
  }
  const std::vector<std::uint64_t> ratings = {2, 1, 1, 2};
  const Correlations from_small = correlate(make_table(columns, small), columns, ratings);
  const Correlations from_ordinary = correlate(make_table(columns, ordinary), columns, ratings);
  ASSERT_EQ(from_small.size(), 1u);
  EXPECT_EQ(from_small, from_ordinary);
  EXPECT_LE(std::fabs(from_small[0].second), 1.0);
}

}  // namespace
}  // namespace tuq
