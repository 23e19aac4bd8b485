#pragma once
// K-means with the squared Euclidean distance (Lloyd's iterations, greedy k-means++ seeding):
// the clustering of profiles that keep each building's shape. A shape is a curve of shares of
// the building's own mean, and the distance between two curves is the whole curve's, where the
// Chebyshev distance follows the single most different hour.

#include <cstdint>
#include <vector>

#include "analysis/feature_matrix.h"
#include "analysis/kmeans.h"

namespace tuq {

// Fits `settings.runs` runs from one generator seeded with `settings.seed` and keeps the first
// run with the smallest sum of squared distances (the model's score). Per-row work runs on
// threads; every sum is taken in row order, so the outcome does not depend on their number.
KMeansModel fit_euclidean_kmeans(const FeatureMatrix& data, const KMeansSettings& settings);

// Index of the nearest centre (Euclidean) for every row, ties to the lower centre.
std::vector<std::uint64_t> nearest_euclidean(const FeatureMatrix& data,
                                             const FeatureMatrix& centres);

}  // namespace tuq
