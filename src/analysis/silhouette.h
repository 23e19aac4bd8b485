#pragma once
// Mean silhouette coefficient of a clustering, with Euclidean distances.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/feature_matrix.h"

namespace tuq {

// The rows scored: a FeatureMatrix, or rows held elsewhere (a caller's array) read in place.
using FeatureMatrixView = Eigen::Ref<const FeatureMatrix>;

// Per row: its silhouette coefficient, and whether it is scored at all (a row with
// a(i) = b(i) = 0 is not, and its coefficient reads 0). `score` is the mean over the scored
// rows, none when no row is scored.
struct SilhouetteDetail {
  std::vector<double> coefficient;
  std::vector<char> scored;
  std::optional<double> score;
};

// Exact silhouette of every row. Each pair's distance is computed once and added to both
// rows' sums, always in the same order, so the result does not depend on the number of
// threads. Memory grows with rows x clusters (8 partial sums per row and cluster) up to a
// budget, beyond which each distance is computed from both sides instead, with memory per
// thread only. Empty vectors when `labels` does not have one label per row.
SilhouetteDetail silhouette_detail(const FeatureMatrixView& data,
                                   const std::vector<std::uint64_t>& labels);

// silhouette_detail(data, labels).score.
std::optional<double> silhouette_score(const FeatureMatrixView& data,
                                       const std::vector<std::uint64_t>& labels);

}  // namespace tuq
