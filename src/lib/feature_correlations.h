#pragma once
// Pearson correlation of every value column with the buildings' ratings.

#include "lib/cluster_analyzer.h"

namespace tuq {

// One (column name, coefficient) per value column, over the buildings that have a value in
// it; 0.0 with fewer than two such buildings or no spread on either side. Sorted ascending,
// ties in column order. Fails with "Labels not computed" or "Mismatch between buildings and
// labels".
[[nodiscard]] Result<Correlations> calculate_feature_correlations(const ClusterAnalyzer& analyzer);

}  // namespace tuq
