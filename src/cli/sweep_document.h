#pragma once
// The outcome of a sweep over the number of clusters: a table for people, a JSON document
// for programs.

#include <string>

#include "analysis/pipeline.h"

namespace tuq::cli {

// Which of the sweep indices prefer the recommended k and which prefer another:
// "agrees: lowest Davies-Bouldin; differs: highest stability at k = 4".
std::string agreement(const SweepResult& sweep);

// How a shape profile's sweep chose its k, for the table, the log and the report: "highest
// silhouette among the k with stability >= 0.9; set aside as unstable: k = 3 (0.62), 4 (0.71);
// stable with a lower silhouette: k = 2", or with no stable k "no stable k: ...". Empty for the
// size profile.
std::string choice_reason(const SweepResult& sweep);

// One line per k (silhouette with every digit, as the cluster command logs it, then each
// sweep index), then the recommended k with the indices that agree. Ends with a line break.
std::string sweep_table(const SweepResult& sweep, Profile profile);

// {"buildings", "preferred_clusters": {"silhouette" and each index}, "profile",
// "recommended_clusters", "results": [{"clusters", "largest", "objective", "silhouette",
// "smallest" and each index}], "silhouette_sample_size"}; keys in byte order. The profiles that
// cluster shapes add "k_choice": {"described_clusters", "reason", "rule", "set_aside":
// [{"clusters", "why"}], "stability_bar"}; recommended_clusters is null with no stable k.
std::string sweep_document(const SweepResult& sweep, Profile profile);

}  // namespace tuq::cli
