/*
 * Checks the cluster quality indices against values worked out separately. A seeded three-group
 * sample goes both through the library functions and through plain reference versions built here
 * on Eigen, and the results must agree to a relative 1e-9. Small hand-made inputs cover a single
 * cluster, clusters without spread, and the adjusted Rand index of two partitions. The last test
 * runs the whole path from CSV text through the loader to a sweep over cluster counts, and expects
 * the stability index to prefer the planted count.
 */
#include "analysis/cluster_indices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "analysis/pipeline.h"
#include "io/building_loader.h"

namespace tuq {
namespace {

// Three loose groups in three dimensions, with a fixed generator.
struct Labelled {
  FeatureMatrix data;
  std::vector<std::uint64_t> labels;
};

// Rows cycle through the groups, 15 to each, so members of one cluster are not adjacent in the
// matrix. The noise is scaled by 1 + g, which gives the groups spreads in the ratio 1:2:3, so a
// mix-up of per-cluster spreads would change the result.
Labelled three_groups() {
  std::mt19937_64 generator(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double centres[3][3] = {{0, 0, 0}, {4, 1, -2}, {-3, 5, 1}};
  Labelled out{FeatureMatrix(45, 3), {}};
  for (int r = 0; r < 45; ++r) {
    // Labels 2, 7 and 9: the indices must not depend on labels being 0..k-1.
    const int g = r % 3;
    out.labels.push_back(g == 0 ? 7 : g == 1 ? 2 : 9);
    for (int d = 0; d < 3; ++d) out.data(r, d) = centres[g][d] + noise(generator) * (1 + g);
  }
  return out;
}

// The textbook forms, written independently of the code under test: Eigen's column means
// and norms per cluster.
std::map<std::uint64_t, std::vector<int>> members_of(const std::vector<std::uint64_t>& labels) {
  // The ordered map gives clusters in ascending label order whatever the order of the rows: with
  // labels 7, 2, 9, 7 the keys are 2, 7, 9 and key 7 holds rows 0 and 3.
  std::map<std::uint64_t, std::vector<int>> members;
  for (int r = 0; r < static_cast<int>(labels.size()); ++r) members[labels[r]].push_back(r);
  return members;
}

// The rows must not be empty, because the sum is divided by their number; the lists from
// members_of hold at least one row each.
Eigen::RowVectorXd mean_of(const FeatureMatrix& data, const std::vector<int>& rows) {
  Eigen::RowVectorXd sum = Eigen::RowVectorXd::Zero(data.cols());
  for (int r : rows) sum += data.row(r);
  return sum / static_cast<double>(rows.size());
}

// Spread is the mean plain distance of a cluster's rows to its mean, not the squared distance.
// Each cluster contributes its worst ratio of summed spreads to centre distance, and the index is
// the average of these. Two clusters with spreads 1 and 2 and centres 6 apart give (1 + 2) / 6 =
// 0.5 for both, so 0.5 overall.
double reference_davies_bouldin(const FeatureMatrix& data,
                                const std::vector<std::uint64_t>& labels) {
  std::vector<Eigen::RowVectorXd> centre;
  std::vector<double> spread;
  for (const auto& [label, rows] : members_of(labels)) {
    centre.push_back(mean_of(data, rows));
    double s = 0.0;
    for (int r : rows) s += (data.row(r) - centre.back()).norm();
    spread.push_back(s / static_cast<double>(rows.size()));
  }
  double total = 0.0;
  for (std::size_t i = 0; i < centre.size(); ++i) {
    double worst = 0.0;
    for (std::size_t j = 0; j < centre.size(); ++j)
      if (i != j) worst = std::max(worst, (spread[i] + spread[j]) / (centre[i] - centre[j]).norm());
    total += worst;
  }
  return total / static_cast<double>(centre.size());
}

// Scatter between clusters weighs each squared centre distance by the cluster's size, and each sum
// is divided by its degrees of freedom. With the 45 rows and 3 labels used here these are k - 1 =
// 2 and n - k = 42.
double reference_calinski_harabasz(const FeatureMatrix& data,
                                   const std::vector<std::uint64_t>& labels) {
  const Eigen::RowVectorXd overall = data.colwise().mean();
  double between = 0.0, within = 0.0;
  const auto members = members_of(labels);
  for (const auto& [label, rows] : members) {
    const Eigen::RowVectorXd centre = mean_of(data, rows);
    between += static_cast<double>(rows.size()) * (centre - overall).squaredNorm();
    for (int r : rows) within += (data.row(r) - centre).squaredNorm();
  }
  const double n = static_cast<double>(data.rows()), k = static_cast<double>(members.size());
  return (between / (k - 1)) / (within / (n - k));
}

TEST(ClusterIndices, EqualTheTextbookDefinitions) {
  const Labelled groups = three_groups();
  const auto db = davies_bouldin(groups.data, groups.labels);
  const auto ch = calinski_harabasz(groups.data, groups.labels);
  // Both results are dereferenced below, so the test has to stop here if either index is absent.
  ASSERT_TRUE(db && ch);
  const double want_db = reference_davies_bouldin(groups.data, groups.labels);
  const double want_ch = reference_calinski_harabasz(groups.data, groups.labels);
  EXPECT_NEAR(*db, want_db, 1e-9 * want_db);
  EXPECT_NEAR(*ch, want_ch, 1e-9 * want_ch);
}

TEST(ClusterIndices, NeedTwoClusters) {
  const FeatureMatrix data = FeatureMatrix::Ones(4, 2);
  EXPECT_FALSE(davies_bouldin(data, {0, 0, 0, 0}));
  EXPECT_FALSE(calinski_harabasz(data, {0, 0, 0, 0}));
  // Every row on its cluster's mean: no spread at all.
  FeatureMatrix two(4, 1);
  // The rows 0, 0, 1, 1 form two clusters with zero spread. Davies-Bouldin is then 0 / 1 = 0, but
  // Calinski-Harabasz would divide by a within-cluster sum of 0, so its expected 1.0 is a fixed
  // convention and not a limit of the formula.
  two << 0, 0, 1, 1;
  EXPECT_EQ(davies_bouldin(two, {0, 0, 1, 1}), 0.0);
  EXPECT_EQ(calinski_harabasz(two, {0, 0, 1, 1}), 1.0);
}

TEST(ClusterIndices, AdjustedRandIndex) {
  struct Case {
    std::vector<std::uint64_t> a, b;
    double want;
  };
  // Third case by pairs: 1 pair is together in both partitions, 2 in a, 1 in b, out of 6. Chance
  // gives 2 * 1 / 6 = 1/3 and the maximum is 1.5, so the index is (1 - 1/3) / (1.5 - 1/3) = 4/7.
  // In the last case the same formula is 0 / 0, and the expected value is 1.
  const Case cases[] = {
      {{0, 0, 1, 1}, {0, 0, 1, 1}, 1.0},
      {{0, 0, 1, 1}, {5, 5, 3, 3}, 1.0},  // renamed labels are the same partition
      {{0, 0, 1, 1}, {0, 0, 1, 2}, 4.0 / 7.0},
      {{0, 0, 1, 1}, {0, 1, 0, 1}, -0.5},
      {{0, 0, 0, 0}, {1, 1, 1, 1}, 1.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(adjusted_rand_index(c.a, c.b), c.want, 1e-12);
}

// Four tight groups at the corners of a square: two or three clusters can split them in
// several equally good ways and five must cut one group, so only four is stable.
std::string planted_four() {
  std::mt19937_64 generator(5);
  std::normal_distribution<double> noise(0.0, 0.4);
  const double corner[4][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
  std::ostringstream csv;
  csv << "building_id,a,b\n";
  for (int r = 0; r < 80; ++r) {
    const int g = r % 4;
    csv << "b" << r << "," << corner[g][0] + noise(generator) << ","
        << corner[g][1] + noise(generator) << "\n";
  }
  return csv.str();
}

TEST(ClusterIndices, StabilityIsHighestAtThePlantedNumberOfClusters) {
  std::istringstream input(planted_four());
  SweepSettings settings;
  settings.min_clusters = 2;
  settings.max_clusters = 6;
  auto loaded = load_buildings(input);
  ASSERT_TRUE(loaded.has_value());
  auto sweep = run_k_sweep(std::move(*loaded), settings);
  ASSERT_TRUE(sweep.has_value());
  const auto indices = sweep_indices();
  // The position is looked up by key so that reordering the indices does not break the test. An
  // unknown key gives the size of the list, which the next assertion catches before the position
  // is used.
  const auto stability = static_cast<std::size_t>(
      std::ranges::find(indices, "stability", &SweepIndex::key) - indices.begin());
  ASSERT_LT(stability, indices.size());
  ASSERT_EQ(sweep->preferred.indices.at(stability), 4u);
  for (const SweepRow& row : sweep->rows) {
    ASSERT_TRUE(row.indices.at(stability).has_value());
    if (row.clusters == 4) {
      EXPECT_GT(*row.indices[stability], 0.99);
    }
  }
}

}  // namespace
}  // namespace tuq
