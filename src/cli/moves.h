#pragma once
// Buildings placed twice by one model (an older and a newer file): who is in both, where each
// went, and how its figures changed.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"

namespace tuq::cli {

struct Moves {
  // Rows of the old and the new result of each building in both, in the new file's order; a
  // building that occurs twice in a file counts with its first row.
  std::vector<std::pair<std::size_t, std::size_t>> shared;
  std::uint64_t top_rating = 0;  // the highest rating of a shared building
  // count[old rating][new rating], ratings 0..top_rating (0: not clustered).
  std::vector<std::vector<std::uint64_t>> count;
  std::uint64_t moved = 0;  // shared buildings whose rating differs
};

// The buildings of both runs, placed by one model of `clusters` clusters: the table spans the
// model's ratings 1..clusters at most, and a rating beyond them counts as not clustered.
Moves match_buildings(const AnalysisResult& old_run, const AnalysisResult& new_run,
                      std::uint64_t clusters);

// One row per shared building: "building_id,old_cluster,old_label,new_cluster,new_label,moved,"
// then the change (new - old) of each figure of the per-building table, and both peak months.
// The identifier and the labels are written by csv_text().
std::string moves_csv(const AnalysisResult& old_run, const AnalysisResult& new_run,
                      const Moves& moves, const std::map<std::uint64_t, std::string>& labels);

// The cross-table of moves as plain text, rows old clusters, columns new clusters; the labels
// shown by visible_text().
std::string moves_table(const Moves& moves, const std::map<std::uint64_t, std::string>& labels);

}  // namespace tuq::cli
