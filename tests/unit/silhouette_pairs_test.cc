// The silhouette computed once per pair must reproduce, bit for bit, the earlier routine that
// computes each distance from both sides, whatever the blocking, the fallback and the threads.

#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/silhouette.h"
#include "analysis/silhouette_internal.h"
#include "core/vector_level.h"
#include "unit/silhouette_reference.h"

namespace tuq {
namespace {

// Compares scores as bit patterns, which tells 0.0 from -0.0 and lets a NaN equal itself, unlike
// ==. An absent score gets a fixed pattern from the NaN range, so it cannot match a finite score.
std::uint64_t bits(std::optional<double> value) {
  return value ? std::bit_cast<std::uint64_t>(*value) : 0x7ff4'dead'beef'0000u;
}

// Row i's coefficient straight from the definition, for the per-row values.
std::optional<double> coefficient(const FeatureMatrix& x, const std::vector<std::uint64_t>& label,
                                  Eigen::Index i) {
  // Holds the distance sum and row count per label. Row i is skipped, so its own cluster's count
  // is the cluster size less one.
  std::map<std::uint64_t, std::pair<double, int>> sums;
  for (Eigen::Index t = 0; t < x.rows(); ++t) {
    if (t == i) continue;
    auto& [sum, count] = sums[label[t]];
    sum += (x.row(i) - x.row(t)).norm();
    ++count;
  }
  // A row alone in its cluster finds no entry here and takes a = 0, which makes its coefficient 1
  // whenever b is above 0.
  const auto own = sums.find(label[i]);
  const double a = own == sums.end() ? 0.0 : own->second.first / own->second.second;
  double b = 0.0;
  bool have_b = false;
  for (const auto& [l, s] : sums) {
    if (l == label[i]) continue;
    const double mean = s.first / s.second;
    if (!have_b || mean < b) b = mean;
    have_b = true;
  }
  // Without another cluster b(i) does not exist.
  if (!have_b || !(a > 0.0 || b > 0.0)) return std::nullopt;
  // With a = 1 and b = 4 this gives 0.75, with a = 4 and b = 1 it gives -0.75, and equal means
  // give 0.
  return a < b ? 1.0 - a / b : (a > b ? b / a - 1.0 : 0.0);
}

// One data set of the bit-for-bit test: its shape, the number of labels drawn from, and an
// optional change made to the random data after it is generated.
struct Case {
  std::string name;
  Eigen::Index rows, cols;
  std::uint64_t clusters;
  enum Twist { kNone, kSingleton, kDuplicates, kAllEqual, kInfinite } twist = kNone;
};

TEST(SilhouettePairs, MatchesTheReferenceBitForBit) {
  const std::vector<Case> cases = {
      {"1 column", 300, 1, 3},
      {"2 columns", 517, 2, 5},
      {"5 columns with a singleton", 450, 5, 4, Case::kSingleton},
      {"8 columns, 20 clusters", 333, 8, 20},
      {"9 columns", 401, 9, 6},
      {"13 columns, duplicated rows", 260, 13, 2, Case::kDuplicates},
      {"40 columns", 205, 40, 3},
      {"several default blocks", 2600, 4, 6},
      {"one cluster", 70, 3, 1},
      {"one row", 1, 3, 1},
      {"all rows equal", 50, 2, 3, Case::kAllEqual},
      {"an infinite value", 90, 3, 3, Case::kInfinite},
  };
  using silhouette_internal::Layout;
  // A block of 36 rows is not a multiple of 8 and leaves a short last block: 300 rows make 8
  // blocks and 12 rows over. The last layout allows no bytes at all for the sums.
  const std::vector<Layout> layouts = {
      {}, {.block_rows = 8}, {.block_rows = 36}, {.block_rows = 56, .sum_budget_bytes = 0}};
  const int threads = omp_get_max_threads();
  for (const Case& c : cases) {
    // The seed comes from the shape, so a case gets the same data on each run whatever cases stand
    // before it.
    std::mt19937_64 gen(c.rows * 131 + c.cols);
    std::normal_distribution<double> normal;
    FeatureMatrix x(c.rows, c.cols);
    std::vector<std::uint64_t> labels(c.rows);
    for (Eigen::Index i = 0; i < c.rows; ++i) {
      labels[i] = gen() % c.clusters * 7;  // sparse label numbers, uneven cluster sizes
      for (Eigen::Index j = 0; j < c.cols; ++j)
        x(i, j) = c.twist == Case::kAllEqual ? 1.5 : normal(gen) + static_cast<double>(labels[i]);
    }
    // Drawn labels go up to 7 * 19 = 133, so 1000 is certain to be a cluster of one.
    if (c.twist == Case::kSingleton) labels[c.rows / 2] = 1000;
    if (c.twist == Case::kDuplicates)
      for (Eigen::Index i = 1; i < c.rows; i += 3) {
        // Rows 1, 4, 7 and so on copy the row before, label included, which puts zero distances
        // inside a cluster.
        x.row(i) = x.row(i - 1);
        labels[i] = labels[i - 1];
      }
    if (c.twist == Case::kInfinite) {
      // Two such rows in the first two clusters: their distance is NaN (inf - inf), and
      // whether a row adds its own NaN distance decides whether it is scored.
      labels[17] = 0;
      labels[18] = 7;
      x(17, 1) = x(18, 1) = std::numeric_limits<double>::infinity();
    }
    // The reference score and the per-row baseline are both taken on one thread; the loops below
    // vary the settings against them.
    omp_set_num_threads(1);
    const std::optional<double> expected = testing::silhouette_score_reference(x, labels);
    const SilhouetteDetail first = silhouette_detail(x, labels);
    // Every vector path this machine runs, each thread count and layout.
    std::vector<VectorLevel> levels;
    for (const VectorLevel level :
         {VectorLevel::kBaseline, VectorLevel::kAvx2, VectorLevel::kAvx512})
      if (level <= widest_vector_level()) levels.push_back(level);
    for (const VectorLevel level : levels) {
      use_vector_level(level);
      for (const int team : {1, 2}) {
        omp_set_num_threads(team);
        for (const Layout& layout : layouts) {
          const SilhouetteDetail detail = silhouette_internal::silhouette_detail(x, labels, layout);
          SCOPED_TRACE(c.name + ", block " + std::to_string(layout.block_rows) + ", budget " +
                       std::to_string(layout.sum_budget_bytes) + ", threads " +
                       std::to_string(team) + ", vector level " +
                       std::to_string(static_cast<int>(level)));
          EXPECT_EQ(bits(detail.score), bits(expected));
          EXPECT_EQ(detail.scored, first.scored);
          ASSERT_EQ(detail.coefficient.size(), first.coefficient.size());
          for (std::size_t i = 0; i < detail.coefficient.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(detail.coefficient[i]),
                      std::bit_cast<std::uint64_t>(first.coefficient[i]))
                << "row " << i;
        }
      }
    }
    // The vector level and thread count are process-wide, so both go back before the plain
    // silhouette_score call and the next case.
    use_vector_level(widest_vector_level());
    omp_set_num_threads(threads);
    EXPECT_EQ(bits(silhouette_score(x, labels)), bits(expected)) << c.name;

    // The per-row values sit under the rows they belong to.
    if (c.twist == Case::kInfinite || c.rows > 600) continue;
    // Each call visits all rows, so the work grows with the square of the row count; the 2600-row
    // case is left out for that.
    for (Eigen::Index i = 0; i < c.rows; ++i) {
      const std::optional<double> want = coefficient(x, labels, i);
      ASSERT_EQ(static_cast<bool>(first.scored[i]), want.has_value()) << c.name << " row " << i;
      if (want) {
        // This sum adds distances in plain row order, so the last bits may differ and a tolerance
        // is needed.
        EXPECT_NEAR(first.coefficient[i], *want, 1e-12) << c.name << " row " << i;
      }
    }
  }
}

TEST(SilhouettePairs, LabelsOfAnotherLengthGiveNothing) {
  // Three rows with two labels: the result comes back empty rather than scoring a part of the
  // rows.
  const SilhouetteDetail detail = silhouette_detail(FeatureMatrix::Zero(3, 2), {0, 1});
  EXPECT_TRUE(detail.coefficient.empty());
  EXPECT_FALSE(detail.score);
}

}  // namespace
}  // namespace tuq
