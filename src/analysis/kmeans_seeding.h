#pragma once
// k-means++ seeding with the Chebyshev distance: each further centre is a row drawn with
// probability proportional to its distance (not the squared distance) to the nearest centre.

#include <cstddef>
#include <random>
#include <vector>

#include "analysis/chebyshev_kernels.h"

namespace tuq {

// k centres (k rows of the data), drawn from `generator`; requires 1 <= k <= rows.
// `nearest` is scratch for the rows' distances, kept by the caller so that repeated seedings
// reuse its memory.
FeatureMatrix seed_centres(const ColumnData& data, std::size_t k, std::mt19937_64& generator,
                           std::vector<double>& nearest);

}  // namespace tuq
