#pragma once
// Silhouette coefficients with the Chebyshev distance, the distance the clustering itself uses.
// Exact: every pair of rows is compared.

#include <cstdint>
#include <vector>

#include "analysis/silhouette.h"

namespace tuq {

// As silhouette_detail, with the largest coordinate difference as the distance. Each row's
// sums are taken over the other rows in a fixed order, so the result does not depend on the
// number of threads; memory is a copy of the data and a buffer per thread.
SilhouetteDetail chebyshev_silhouette_detail(const FeatureMatrixView& data,
                                             const std::vector<std::uint64_t>& labels);

}  // namespace tuq
