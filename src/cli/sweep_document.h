#pragma once
// The outcome of a sweep over the number of clusters: a table for people, a JSON document
// for programs.

#include <string>

#include "analysis/pipeline.h"

namespace tuq::cli {

// Which of the sweep indices prefer the recommended k and which prefer another:
// "agrees: lowest Davies-Bouldin; differs: highest stability at k = 4".
std::string agreement(const SweepResult& sweep);

// One line per k (silhouette with every digit, as the cluster command logs it, then each
// sweep index), then the recommended k with the indices that agree. Ends with a line break.
std::string sweep_table(const SweepResult& sweep, Profile profile);

// {"buildings", "preferred_clusters": {"silhouette" and each index}, "profile",
// "recommended_clusters", "results": [{"clusters", "largest", "objective", "silhouette",
// "smallest" and each index}], "silhouette_sample_size"}; keys in byte order.
std::string sweep_document(const SweepResult& sweep, Profile profile);

}  // namespace tuq::cli
