/*
 * Checks silhouette_score against hand-worked values, edge cases and a slow transcription of the
 * definition. The random test scores the same data with one and two threads, which must agree
 * exactly, and then compares with the transcription within a tolerance, because the two add
 * distances in different orders.
 */
#include "analysis/silhouette.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <map>
#include <optional>
#include <random>

namespace tuq {
namespace {

// Needs at least one row; the first row sets the width, and the others must have the same length.
FeatureMatrix matrix(std::vector<std::vector<double>> rows) {
  FeatureMatrix m(rows.size(), rows[0].size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) m(i, j) = rows[i][j];
  return m;
}

// Direct transcription of the definition, for comparison.
std::optional<double> reference(const FeatureMatrix& x, const std::vector<std::uint64_t>& label) {
  double sum = 0.0;
  int count = 0;
  for (Eigen::Index i = 0; i < x.rows(); ++i) {
    std::map<std::uint64_t, std::pair<double, int>> groups;
    double own = 0.0;
    int own_n = 0;
    for (Eigen::Index j = 0; j < x.rows(); ++j) {
      if (i == j) continue;
      const double d = (x.row(i) - x.row(j)).norm();
      if (label[j] == label[i]) {
        own += d;
        ++own_n;
      } else {
        groups[label[j]].first += d;
        groups[label[j]].second += 1;
      }
    }
    // A row alone in its cluster has own_n = 0 and takes a = 0 instead of dividing by zero.
    const double a = own_n ? own / own_n : 0.0;
    double b = 0.0;
    bool first = true;
    for (auto& [l, g] : groups) {
      const double mean = g.first / g.second;
      if (first || mean < b) b = mean;
      first = false;
    }
    // With a single label b would stay 0 and rows would score -1, so this is called only with two
    // or more labels.
    if (a > 0 || b > 0) {
      sum += a < b ? 1 - a / b : (a > b ? b / a - 1 : 0.0);
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

TEST(Silhouette, TwoTightDistantClusters) {
  // By symmetry all four rows score alike: a = 1 and b = (10 + sqrt(101)) / 2, about 10.025,
  // giving 1 - 1 / 10.025 = 0.9002.
  const auto score = silhouette_score(matrix({{0, 0}, {0, 1}, {10, 0}, {10, 1}}), {0, 0, 1, 1});
  ASSERT_TRUE(score);
  EXPECT_NEAR(*score, 1.0 - 1.0 / ((10.0 + std::sqrt(101.0)) / 2.0), 1e-15);
  EXPECT_NEAR(*score, 0.9002, 1e-4);
}

TEST(Silhouette, EdgeCases) {
  // A singleton scores 1; identical rows everywhere are left out; one label has no other
  // cluster to compare with, so no score (not -1).
  EXPECT_EQ(*silhouette_score(matrix({{0.0}, {5.0}}), {0, 1}), 1.0);
  // All distances are 0, so a and b are both 0 for each row and there is nothing to average.
  EXPECT_FALSE(silhouette_score(matrix({{2, 2}, {2, 2}, {2, 2}}), {0, 0, 1}));
  EXPECT_FALSE(silhouette_score(matrix({{0.0}, {1.0}, {3.0}}), {4, 4, 4}));
  // Rows identical to all others are left out while the rest are scored.
  EXPECT_EQ(silhouette_score(matrix({{0.0}, {0.0}, {0.0}, {1.0}}), {0, 0, 1, 1}),
            reference(matrix({{0.0}, {0.0}, {0.0}, {1.0}}), {0, 0, 1, 1}));
}

TEST(Silhouette, MatchesTheDefinitionAndIgnoresThreadCount) {
  for (const int dims : {1, 5, 11}) {  // register kernels up to 8 columns, tiled beyond
    std::mt19937_64 gen(11);
    std::normal_distribution<double> normal;
    FeatureMatrix x(700, dims);
    std::vector<std::uint64_t> labels(700);
    for (Eigen::Index i = 0; i < x.rows(); ++i) {
      labels[i] = gen() % 4 * 3;  // sparse label numbers
      for (Eigen::Index j = 0; j < dims; ++j)
        x(i, j) = normal(gen) + static_cast<double>(labels[i]);
    }
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const auto one = silhouette_score(x, labels);
    omp_set_num_threads(2);
    const auto two = silhouette_score(x, labels);
    // Restored before the assertions, since a failing ASSERT_TRUE leaves the test at once and
    // would pass the changed thread count on.
    omp_set_num_threads(threads);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one, *two);
    EXPECT_NEAR(*one, *reference(x, labels), 1e-12) << dims;
  }
}

}  // namespace
}  // namespace tuq
