#pragma once
// k-means++ seeding with the Chebyshev distance: each further centre is a row drawn with
// probability proportional to its distance (not the squared distance) to the nearest centre.

#include <cstddef>
#include <random>

#include "analysis/chebyshev_kernels.h"

namespace tuq {

// k centres (k rows of the data), drawn from `generator`; requires 1 <= k <= rows.
FeatureMatrix seed_centres(const ColumnData& data, std::size_t k, std::mt19937_64& generator);

}  // namespace tuq
