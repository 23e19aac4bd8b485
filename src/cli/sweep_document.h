#pragma once
// The outcome of a sweep over the number of clusters: a table for people, a JSON document
// for programs.

#include <string>

#include "analysis/pipeline.h"

namespace tuq::cli {

// One line per k (silhouette with every digit, as the cluster command logs it), then the
// recommended k. Ends with a line break.
std::string sweep_table(const SweepResult& sweep, Profile profile);

// {"buildings", "profile", "recommended_clusters", "results": [{"clusters", "largest",
// "objective", "silhouette", "smallest"}], "silhouette_sample_size"}; keys in byte order.
std::string sweep_document(const SweepResult& sweep, Profile profile);

}  // namespace tuq::cli
