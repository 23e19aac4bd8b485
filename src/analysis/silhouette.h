#pragma once
// Mean silhouette coefficient of a clustering, with Euclidean distances.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/feature_matrix.h"

namespace tuq {

// Exact mean silhouette over the rows; rows with a(i) = b(i) = 0 are left out. None when no
// row is scored. Memory stays proportional to the rows (no distance matrix); the per-row work
// runs on OpenMP threads and the coefficients are summed in row order, so the score does not
// depend on the number of threads.
std::optional<double> silhouette_score(const FeatureMatrix& data,
                                       const std::vector<std::uint64_t>& labels);

}  // namespace tuq
