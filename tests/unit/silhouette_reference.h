#pragma once
// The silhouette score the straightforward way, a pass per row over every other row, so that
// every distance is computed from both sides: the sums silhouette_detail must reproduce bit for
// bit, whatever its blocking, vector width or thread count.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/feature_matrix.h"

namespace tuq::testing {

// The mean silhouette coefficient over the rows that have one; nullopt when none has.
std::optional<double> silhouette_score_reference(const FeatureMatrix& data,
                                                 const std::vector<std::uint64_t>& labels);

}  // namespace tuq::testing
