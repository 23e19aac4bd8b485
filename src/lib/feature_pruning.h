#pragma once
// Feature preparation: raw features, variance filter, derived and redundant column removal,
// z-score standardisation.

#include "lib/cluster_analyzer.h"

namespace tuq {

// Stores the standardised, pruned matrix in `features` (R rows, K kept columns) and logs
// what was dropped. Fails with "No building data provided" or, should a non-finite value
// survive standardisation, "Invalid values (NaN or infinite) in features matrix"; on failure
// `features` is unchanged.
[[nodiscard]] Status prepare_features(ClusterAnalyzer& analyzer);

}  // namespace tuq
