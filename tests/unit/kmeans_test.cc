#include "analysis/kmeans.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "analysis/clustering.h"
#include "analysis/kmeans_bounds.h"
#include "core/vector_level.h"
#include "support/log_capture.h"

namespace tuq {
namespace {

using testing::LogCapture;

FeatureMatrix matrix(std::vector<std::vector<double>> rows) {
  FeatureMatrix m(rows.size(), rows.empty() ? 0 : rows[0].size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) m(i, j) = rows[i][j];
  return m;
}

// Three well separated blobs, interleaved in row order.
FeatureMatrix blobs(std::size_t per_blob, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> noise(0.0, 0.3);
  const double centres[3][2] = {{0, 0}, {10, 0}, {0, 10}};
  FeatureMatrix m(3 * per_blob, 2);
  for (std::size_t i = 0; i < 3 * per_blob; ++i)
    for (int j = 0; j < 2; ++j) m(i, j) = centres[i % 3][j] + noise(gen);
  return m;
}

TEST(ClusterRows, SeparatesBlobsIndependentlyOfLabelNumbers) {
  LogCapture log;
  const auto clustering = cluster_rows(blobs(50, 7), 3);
  ASSERT_TRUE(clustering);
  const auto& labels = clustering->cluster_of_row;
  for (std::size_t i = 3; i < labels.size(); ++i) EXPECT_EQ(labels[i], labels[i % 3]) << i;
  EXPECT_EQ(std::set<std::uint64_t>(labels.begin(), labels.end()).size(), 3u);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"INFO K-means clustering completed with 3 clusters"});
}

// Both ways of using two threads: 12,000 rows are too few to share a run's rows, so whole runs
// go to the threads side by side; 120,000 rows share each run's rows.
TEST(KMeans, SameLabelsForOneAndTwoThreadsAndAcrossCalls) {
  for (const std::size_t per_blob : {4000, 40000}) {
    SCOPED_TRACE(3 * per_blob);
    const auto rows = static_cast<Eigen::Index>(3 * per_blob);
    const FeatureMatrix data = blobs(per_blob, 3) + FeatureMatrix::Constant(rows, 2, 0.5);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    auto one = fit_kmeans(data, {.clusters = 5});
    omp_set_num_threads(2);
    auto two = fit_kmeans(data, {.clusters = 5});
    auto again = fit_kmeans(data, {.clusters = 5});
    omp_set_num_threads(threads);
    ASSERT_TRUE(one && two && again);
    EXPECT_EQ(one->score, two->score);  // bit for bit
    EXPECT_EQ(one->centres, two->centres);
    EXPECT_EQ(one->iterations_per_run, two->iterations_per_run);
    EXPECT_EQ(two->centres, again->centres);
    EXPECT_EQ(assign_to_centres(data, one->centres), assign_to_centres(data, two->centres));
  }
}

// A run that searches every centre for every row in every iteration, as the algorithm is
// defined; the skipping of rows by distance bounds must not change any outcome.
KMeansModel plain_run(const FeatureMatrix& x, FeatureMatrix centres, int max_iterations) {
  const Eigen::Index n = x.rows(), k = centres.rows();
  double score = 0.0;
  int iteration = 0;
  while (iteration < max_iterations) {
    ++iteration;
    FeatureMatrix sums = FeatureMatrix::Zero(k, x.cols());
    std::vector<double> counts(k, 0.0);
    score = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
      Eigen::Index best = 0;
      double best_d = (x.row(i) - centres.row(0)).cwiseAbs().maxCoeff();
      for (Eigen::Index c = 1; c < k; ++c) {
        const double d = (x.row(i) - centres.row(c)).cwiseAbs().maxCoeff();
        if (d < best_d) best_d = d, best = c;
      }
      score += best_d;
      sums.row(best) += x.row(i);
      counts[best] += 1;
    }
    double change = 0.0;
    for (Eigen::Index c = 0; c < k; ++c) {
      const auto updated = ((centres.row(c) + sums.row(c)) / (counts[c] + 1)).eval();
      change = std::max(change, (updated - centres.row(c)).cwiseAbs().maxCoeff());
      centres.row(c) = updated;
    }
    if (change < 1e-6) break;
  }
  return {centres, score, {iteration}};
}

TEST(KMeans, SkippingRowsByBoundsGivesThePlainRunsOutcome) {
  // Heavily overlapping clusters, where many rows sit near a boundary in every iteration, and
  // separated blobs, where most rows are settled by lying well inside their centre's half of
  // the distance to the nearest other centre.
  std::mt19937_64 gen(9);
  std::normal_distribution<double> normal;
  FeatureMatrix overlapping(3000, 4);
  for (Eigen::Index i = 0; i < overlapping.rows(); ++i)
    for (Eigen::Index j = 0; j < 4; ++j)
      overlapping(i, j) = normal(gen) + static_cast<double>(i % 5) * 0.7;
  for (const FeatureMatrix& x : {overlapping, blobs(1000, 4)}) {
    for (const int k : {2, 3, 5, 9}) {
      const FeatureMatrix initial = x.topRows(k);
      const KMeansModel bounded = kmeans_single_run(x, initial, {.clusters = std::size_t(k)});
      const KMeansModel plain = plain_run(x, initial, 300);
      SCOPED_TRACE("columns " + std::to_string(x.cols()) + ", k " + std::to_string(k));
      EXPECT_EQ(bounded.iterations_per_run, plain.iterations_per_run);
      EXPECT_NEAR(bounded.score, plain.score, 1e-9 * plain.score);
      EXPECT_TRUE(bounded.centres.isApprox(plain.centres, 1e-12));
      EXPECT_EQ(assign_to_centres(x, bounded.centres), assign_to_centres(x, plain.centres));
    }
  }
}

TEST(KMeansBounds, FloatBoundsAreRoundedOnlyOutward) {
  // Conversion to float rounds to nearest; a stored upper bound below the distance or a lower
  // bound above it would let a row skip a search that changes its centre.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,           -0.0,
                                1.0,           -1.0,
                                1.0 + 0x1p-30, 0x1p-140,
                                1e-50,         -1e-50,
                                FLT_MAX,       FLT_MAX * (1 + 0x1p-26),
                                1e300,         -1e300,
                                inf,           double(FLT_MIN) * 1.3};
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> uniform(-40.0, 40.0);
  for (int i = 0; i < 1000; ++i) values.push_back(std::ldexp(uniform(gen), int(uniform(gen))));
  for (const double v : values) {
    EXPECT_GE(double(round_up(v)), v) << v;
    EXPECT_LE(double(round_down(v)), v) << v;
    if (std::isfinite(v) && std::fabs(v) > 1e-30 && std::fabs(v) < 1e30) {
      EXPECT_LE(std::fabs(double(round_up(v)) - v), 0x1p-21 * std::fabs(v)) << v;  // tight
      EXPECT_LE(std::fabs(double(round_down(v)) - v), 0x1p-21 * std::fabs(v)) << v;
    }
  }
  EXPECT_EQ(round_down(inf), std::numeric_limits<float>::infinity());  // no second centre
}

TEST(KMeans, EveryVectorPathGivesTheSameBits) {
  // Overlapping clusters (many rows fail their bounds), a row count that leaves partial vectors
  // and blocks, and k up to 8 (shifts permuted in registers) and beyond (gathered).
  std::mt19937_64 gen(11);
  std::normal_distribution<double> normal;
  FeatureMatrix x(9003, 5);
  for (Eigen::Index i = 0; i < x.rows(); ++i)
    for (Eigen::Index j = 0; j < x.cols(); ++j)
      x(i, j) = normal(gen) + static_cast<double>(i % 7) * 0.5;
  const VectorLevel widest = widest_vector_level();
  for (const std::size_t k : {3, 6, 8, 13}) {
    use_vector_level(VectorLevel::kBaseline);
    const auto expected = fit_kmeans(x, {.clusters = k});
    ASSERT_TRUE(expected);
    const auto expected_labels = assign_to_centres(x, expected->centres);
    for (const VectorLevel level : {VectorLevel::kAvx2, VectorLevel::kAvx512}) {
      if (use_vector_level(level) != level) continue;  // not on this machine
      const auto model = fit_kmeans(x, {.clusters = k});
      ASSERT_TRUE(model);
      SCOPED_TRACE("k " + std::to_string(k) + ", level " + std::to_string(int(level)));
      EXPECT_EQ(model->iterations_per_run, expected->iterations_per_run);
      EXPECT_EQ(model->score, expected->score);  // bit for bit
      EXPECT_EQ(model->centres, expected->centres);
      EXPECT_EQ(assign_to_centres(x, model->centres), expected_labels);
    }
  }
  use_vector_level(widest);
}

TEST(ClusterRows, IdenticalRowsForceAPositionalSplit) {
  for (const auto& [rows, expected] : std::vector<std::pair<int, std::vector<std::uint64_t>>>{
           {4, {0, 0, 1, 1}}, {5, {0, 0, 1, 1, 1}}}) {
    LogCapture log;
    const auto clustering = cluster_rows(FeatureMatrix::Constant(rows, 3, 1.5), 3);
    ASSERT_TRUE(clustering);
    EXPECT_EQ(clustering->cluster_of_row, expected);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO K-means clustering completed with 1 clusters",
                               "WARN Clustering resulted in only one cluster, forcing multiple "
                               "clusters"}));
  }
}

TEST(ClusterRows, FewerThanTwoClustersLabelsEverythingZeroSilently) {
  for (std::uint64_t clusters : {0u, 1u}) {
    LogCapture log;
    const auto clustering = cluster_rows(matrix({{0, 0}, {5, 5}, {9, 9}}), clusters);
    ASSERT_TRUE(clustering);
    EXPECT_EQ(clustering->cluster_of_row, (std::vector<std::uint64_t>{0, 0, 0}));
    EXPECT_TRUE(log.lines().empty());
  }
}

TEST(ClusterRows, TwoDifferentBuildingsFormTwoClusters) {
  const auto clustering = cluster_rows(matrix({{0, 1}, {4, -2}}), 2);
  ASSERT_TRUE(clustering);
  EXPECT_NE(clustering->cluster_of_row[0], clustering->cluster_of_row[1]);
}

TEST(ClusterRows, EmptyFeaturesFail) {
  for (const FeatureMatrix& empty : {FeatureMatrix(3, 0), FeatureMatrix(0, 2)}) {
    const auto clustering = cluster_rows(empty, 2);
    ASSERT_FALSE(clustering);
    EXPECT_EQ(clustering.error().message(), "No features available for clustering");
  }
}

TEST(KMeans, TiesGoToTheLowerCentre) {
  // Row 1 is exactly 1 away (Chebyshev) from both centres.
  const FeatureMatrix centres = matrix({{0, 0}, {2, 0}});
  EXPECT_EQ(assign_to_centres(matrix({{0, 0}, {1, 0.5}, {2, 0}}), centres),
            (std::vector<std::uint64_t>{0, 0, 1}));
}

TEST(KMeans, UsesChebyshevNotEuclideanDistance) {
  // From (3, 3): Euclid puts (3.5, 6.5) nearer (3.54 vs 4.24), Chebyshev (0, 0) (3 vs 3.5).
  const FeatureMatrix centres = matrix({{0, 0}, {3.5, 6.5}});
  EXPECT_EQ(assign_to_centres(matrix({{3, 3}}), centres), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(assign_to_centres(matrix({{3, 3}}), centres, Distance::Euclidean),
            (std::vector<std::uint64_t>{1}));
}

// Curves that differ a little at every point against curves that differ a lot at one: the
// Euclidean clustering groups by the whole curve, the Chebyshev one by the single point.
TEST(EuclideanKMeans, GroupsByTheWholeCurve) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 20; ++i) {
    std::vector<double> curve(8, i % 2 == 0 ? 1.0 : 1.6);  // two levels, all points
    curve[static_cast<std::size_t>(i % 8)] += (i / 2) % 2 == 0 ? 0.0 : 1.5;  // one spike
    rows.push_back(curve);
  }
  const FeatureMatrix data = matrix(rows);
  const auto euclidean = cluster_rows(data, 2, {}, kmeans_settings(2, Distance::Euclidean));
  ASSERT_TRUE(euclidean);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(euclidean->cluster_of_row[i] == euclidean->cluster_of_row[0], i % 2 == 0) << i;
  // The objective is the sum of squared distances to the centres.
  double squared = 0.0;
  for (Eigen::Index i = 0; i < data.rows(); ++i)
    squared += (data.row(i) - euclidean->centres.row(static_cast<Eigen::Index>(
                                  euclidean->cluster_of_row[static_cast<std::size_t>(i)])))
                   .squaredNorm();
  EXPECT_NEAR(euclidean->objective, squared, 1e-9);
}

TEST(EuclideanKMeans, SameBitsForOneAndTwoThreads) {
  // 3 x 40,000 rows make each pass worth a second thread.
  const FeatureMatrix data = blobs(40000, 5);
  const int threads = omp_get_max_threads();
  const KMeansSettings settings = kmeans_settings(4, Distance::Euclidean);
  omp_set_num_threads(1);
  auto one = fit_kmeans(data, settings);
  omp_set_num_threads(2);
  auto two = fit_kmeans(data, settings);
  omp_set_num_threads(threads);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->score, two->score);
  EXPECT_EQ(one->centres, two->centres);
  EXPECT_EQ(one->iterations_per_run, two->iterations_per_run);
  EXPECT_EQ(settings.runs, 30);
}

}  // namespace
}  // namespace tuq
