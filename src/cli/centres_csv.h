#pragma once
// The cluster centres as a table a user can plot: one row per rated cluster with its label, its
// size, its representative building and the centre's value of every clustered feature in that
// feature's own units (for the shape profiles, each month's or hour's share of the building's
// own mean; for the size profile, the values the centre's point stands for).

#include <cstdint>
#include <map>
#include <string>

#include "analysis/analysis_result.h"
#include "core/failure.h"

namespace tuq::cli {

// The member of cluster `rating` nearest its centre by the clustering's distance (ties to the
// first in input order); none for a cluster without a member with figures.
std::optional<std::string> representative(const AnalysisResult& result, std::uint64_t rating);

// Header "cluster_number,label,size,representative,<feature>..."; rows in rating order. Fails
// for a run without centres (fewer than 2 clusters). `labels`: rating -> label.
[[nodiscard]] Result<std::string> centres_csv(const AnalysisResult& result,
                                              const std::map<std::uint64_t, std::string>& labels);

}  // namespace tuq::cli
