#pragma once
// The clustering stage: K-means on the reduced features, with a split by position when K-means
// finds a single cluster.

#include <cstdint>
#include <vector>

#include "analysis/feature_matrix.h"
#include "analysis/kmeans.h"
#include "core/failure.h"
#include "io/row_share.h"

namespace tuq {

struct Clustering {
  std::vector<std::uint64_t> cluster_of_row;  // cluster index 0..k-1 per row
  FeatureMatrix centres;                      // k rows; empty when k < 2
  double objective = 0.0;  // sum of row-to-centre distances (Chebyshev) or squared distances
  int iterations = 0;      // of the K-means run kept; 0 when k < 2
};

// Clusters the rows into at most `clusters` groups (k < 2 puts every row in cluster 0) and logs
// the outcome. Fails with "No features available for clustering" or "Failed to fit K-means
// model". With the rows divided among a group of processes (`share`), `features` is this
// process's rows; every process ends with the labels of every row. `fitting` gives the runs,
// iterations and seed of K-means (its cluster count is `clusters`).
[[nodiscard]] Result<Clustering> cluster_rows(const FeatureMatrix& features, std::uint64_t clusters,
                                              const RowShare& share = {},
                                              const KMeansSettings& fitting = {});

}  // namespace tuq
