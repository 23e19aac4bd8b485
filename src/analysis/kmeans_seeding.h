#pragma once
// k-means++ seeding with the Chebyshev distance: each further centre is a row drawn with
// probability proportional to its distance (not the squared distance) to the nearest centre.

#include <cstddef>
#include <random>

#include "analysis/feature_matrix.h"
#include "analysis/kmeans_bounds.h"
#include "io/row_share.h"

namespace tuq {

// k centres (k rows of the data), drawn from `generator`; requires 1 <= k <= rows.
// `scratch` (one a row) holds the rows' distances to the nearest centre drawn so far; it is the
// caller's, so that repeated seedings and the runs between them share its memory.
// With the rows divided among a group of processes (`share`), `data` and `scratch` are this
// process's rows, every process draws the same centres, and they are those of one process.
FeatureMatrix seed_centres(const FeatureMatrix& data, std::size_t k, std::mt19937_64& generator,
                           RowScratch* scratch, const RowShare& share = {});

}  // namespace tuq
