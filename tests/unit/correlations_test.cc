#include "lib/feature_correlations.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/log_capture.h"

namespace tuq {
namespace {

using testing::building;

TEST(FeatureCorrelations, OnePerColumnNamedByHeaderSortedAscendingWithStableTies) {
  ClusterAnalyzer analyzer({building("a", {10, 20, 5, 1}), building("b", {20, 10, 5, kMissing}),
                            building("c", {30, 0, 5, 3})},
                           3);
  analyzer.set_value_columns({"up", "down", "flat", "gappy"});
  analyzer.labels = std::vector<std::uint64_t>{1, 2, 3};
  auto correlations = calculate_feature_correlations(analyzer);
  ASSERT_TRUE(correlations);
  ASSERT_EQ(correlations->size(), 4u);
  EXPECT_EQ((*correlations)[0].first, "down");
  EXPECT_DOUBLE_EQ((*correlations)[0].second, -1.0);
  EXPECT_EQ((*correlations)[1], (std::pair<std::string, double>{"flat", 0.0}));
  EXPECT_EQ((*correlations)[2].first, "up");
  EXPECT_DOUBLE_EQ((*correlations)[2].second, 1.0);
  // Only buildings a and c have "gappy": ratings 1 and 3 against 1 and 3.
  EXPECT_EQ((*correlations)[3].first, "gappy");
  EXPECT_DOUBLE_EQ((*correlations)[3].second, 1.0);
}

TEST(FeatureCorrelations, EqualRatingsOrTooFewValuesGiveZeroInColumnOrder) {
  ClusterAnalyzer analyzer({building("a", {1, kMissing}), building("b", {2, 7})}, 2);
  analyzer.set_value_columns({"x", "y"});
  analyzer.labels = std::vector<std::uint64_t>{1, 1};
  auto correlations = calculate_feature_correlations(analyzer);
  ASSERT_TRUE(correlations);
  EXPECT_EQ(*correlations, (Correlations{{"x", 0.0}, {"y", 0.0}}));
}

TEST(FeatureCorrelations, AConstantColumnIsExactlyZeroEvenWhenItsMeanRounds) {
  // The mean of three 0.1 is not 0.1 in binary; the column must still count as constant.
  ClusterAnalyzer analyzer({building("a", {0.1}), building("b", {0.1}), building("c", {0.1})}, 3);
  analyzer.set_value_columns({"x"});
  analyzer.labels = std::vector<std::uint64_t>{1, 2, 3};
  auto correlations = calculate_feature_correlations(analyzer);
  ASSERT_TRUE(correlations);
  EXPECT_EQ((*correlations)[0].second, 0.0);
  EXPECT_FALSE(std::signbit((*correlations)[0].second));
}

TEST(FeatureCorrelations, Failures) {
  ClusterAnalyzer analyzer({building("a", {1})}, 1);
  analyzer.set_value_columns({"x"});
  EXPECT_EQ(calculate_feature_correlations(analyzer).error().message(), "Labels not computed");
  analyzer.labels = std::vector<std::uint64_t>{1, 1};
  EXPECT_EQ(calculate_feature_correlations(analyzer).error().message(),
            "Mismatch between buildings and labels");
}

}  // namespace
}  // namespace tuq
