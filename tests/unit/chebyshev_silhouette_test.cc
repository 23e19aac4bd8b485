/*
 * Compares the silhouette computed by the library with a slow, direct calculation over all pairs
 * of rows. The reference shares no code with the library function, so agreement between them is
 * meaningful. The same data is then scored with one, two and three threads, and the score must not
 * change at all. Inputs without a defined score are covered last.
 */
#include "analysis/chebyshev_silhouette.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

namespace tuq {
namespace {

double chebyshev(const FeatureMatrix& x, Eigen::Index i, Eigen::Index j) {
  return (x.row(i) - x.row(j)).cwiseAbs().maxCoeff();
}

// The definition written out: a(i) over the other members, b(i) the nearest other cluster's
// mean; a row alone in its cluster has a(i) = 0.
std::optional<double> reference(const FeatureMatrix& x, const std::vector<std::uint64_t>& label,
                                std::uint64_t clusters) {
  double sum = 0.0;
  int count = 0;
  for (Eigen::Index i = 0; i < x.rows(); ++i) {
    std::vector<double> total(clusters, 0.0);
    std::vector<int> members(clusters, 0);
    for (Eigen::Index j = 0; j < x.rows(); ++j) {
      if (j == i) continue;
      total[label[j]] += chebyshev(x, i, j);
      ++members[label[j]];
    }
    const std::uint64_t own = label[i];
    // Row i was skipped above, so members[own] counts only the others and is zero for a row alone
    // in its cluster.
    const double a = members[own] ? total[own] / members[own] : 0.0;
    std::optional<double> b;
    for (std::uint64_t c = 0; c < clusters; ++c)
      if (c != own && members[c] > 0) b = std::min(b.value_or(INFINITY), total[c] / members[c]);
    // A row with no other cluster has no b, and a = b = 0 would divide zero by zero. Such rows
    // leave the count as well as the sum, so they do not pull the mean towards zero.
    if (!b || (a == 0.0 && *b == 0.0)) continue;
    sum += (*b - a) / std::max(a, *b);
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

TEST(ChebyshevSilhouette, MatchesTheDefinitionWhateverTheThreadCount) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> noise;
  FeatureMatrix x(301, 3);
  std::vector<std::uint64_t> label(301);
  for (Eigen::Index i = 0; i < x.rows(); ++i) {
    label[i] = static_cast<std::uint64_t>(i % 4);
    // Only the first column is shifted by the label, so the clusters differ but overlap.
    for (Eigen::Index j = 0; j < x.cols(); ++j) x(i, j) = noise(random) + (j == 0 ? label[i] : 0);
  }
  label[300] = 4;  // a cluster of one row
  const auto expected = reference(x, label, 5);
  ASSERT_TRUE(expected.has_value());
  std::optional<double> first;
  for (int threads : {1, 2, 3}) {
    omp_set_num_threads(threads);
    const SilhouetteDetail detail = chebyshev_silhouette_detail(x, label);
    ASSERT_TRUE(detail.score.has_value());
    // The tolerance allows for sums rounded in a different order from the reference; between
    // thread counts no difference is allowed.
    EXPECT_NEAR(*detail.score, *expected, 1e-12);
    // Alone in its cluster, row 300 has a = 0 and b > 0, so (b - 0) / b is exactly 1.
    EXPECT_EQ(detail.coefficient[300], 1.0);
    if (first) {
      EXPECT_EQ(*detail.score, *first);  // the same bits
    }
    first = detail.score;
  }
}

TEST(ChebyshevSilhouette, UndefinedCases) {
  FeatureMatrix x(3, 1);
  x << 0.0, 1.0, 2.0;
  EXPECT_FALSE(chebyshev_silhouette_detail(x, {0, 0, 0}).score);  // one cluster: no b(i)
  FeatureMatrix same = FeatureMatrix::Zero(4, 2);
  EXPECT_FALSE(chebyshev_silhouette_detail(same, {0, 0, 1, 1}).score);      // a(i) = b(i) = 0
  EXPECT_TRUE(chebyshev_silhouette_detail(x, {0, 1}).coefficient.empty());  // labels not 1 a row
}

}  // namespace
}  // namespace tuq
