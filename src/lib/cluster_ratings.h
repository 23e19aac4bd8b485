#pragma once
// Cluster ordering, ratings and per-cluster summaries.

#include <optional>
#include <string>

#include "lib/cluster_analyzer.h"

namespace tuq {

// Orders the non-empty clusters (by the mean of `sort_by`, highest first, or by cluster index)
// and replaces each label by its cluster's 1-based position; fills `summary` in that order.
// Fails with "Labels not computed", "Column '{name}' not found in data. Available columns:
// {columns}" or "Column '{name}' has no numeric values"; a failure changes nothing.
[[nodiscard]] Status rate_clusters(ClusterAnalyzer& analyzer,
                                   const std::optional<std::string>& sort_by);

}  // namespace tuq
