#pragma once
// K-means with the Chebyshev distance, k-means++ seeding weighted by the distance itself and
// the m_k-means centre update (the previous centre counts as one more member, so a centre
// without members stays put). Per-row work runs on OpenMP threads; every sum is taken in a
// fixed order, so the outcome does not depend on the number of threads.

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/distance.h"
#include "analysis/feature_matrix.h"
#include "core/failure.h"
#include "io/row_share.h"

namespace tuq {

struct KMeansSettings {
  std::size_t clusters = 2;
  int runs = 10;
  int max_iterations = 300;
  double tolerance = 1e-6;  // on the largest change of a centre coordinate
  std::uint64_t seed = 42;
  Distance distance = Distance::Chebyshev;
};

// The settings a clustering into `clusters` groups with `distance` is fitted with. The Euclidean
// clustering of shapes fits 30 runs: its tables hold a building a row made from readings, and
// on the planted sets of bench/quality.sh 10 runs ended in a worse local optimum where 30 found
// the best one seen.
inline KMeansSettings kmeans_settings(std::size_t clusters, Distance distance) {
  KMeansSettings settings;
  settings.clusters = clusters;
  settings.distance = distance;
  if (distance == Distance::Euclidean) settings.runs = 30;
  return settings;
}

struct KMeansModel {
  FeatureMatrix centres;  // k rows
  double score = 0.0;     // sum of row-to-centre distances (squared: Euclidean) of the best run
  std::vector<int> iterations_per_run;
  std::size_t best_run = 0;  // the run kept, an index into iterations_per_run
};

// Fits `settings.runs` runs from one generator seeded with `settings.seed` and keeps the
// first run with the smallest score. Fails when no run ends with a finite score.
// With the rows divided among a group of processes (`share`), `data` is this process's rows and
// every process fits every run on them, passing the runs' sums on in row order; else a group
// shares the runs out. Either way the model is that of one process.
[[nodiscard]] Result<KMeansModel> fit_kmeans(const FeatureMatrix& data,
                                             const KMeansSettings& settings,
                                             const RowShare& share = {});

// One run from the given initial centres (k rows): the centres after the run, its score and
// its iteration count. fit_kmeans makes its runs with this.
KMeansModel kmeans_single_run(const FeatureMatrix& data, FeatureMatrix initial_centres,
                              const KMeansSettings& settings);

// Index of the nearest centre for every row, ties to the lower centre.
std::vector<std::uint64_t> assign_to_centres(const FeatureMatrix& data,
                                             const FeatureMatrix& centres,
                                             Distance distance = Distance::Chebyshev);

}  // namespace tuq
