#pragma once
// Cluster ordering, ratings and per-cluster summaries.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_result.h"
#include "core/failure.h"
#include "io/building_table.h"
#include "io/row_share.h"

namespace tuq {

struct Ratings {
  std::vector<std::uint64_t> rating_of_row;  // 1-based position of the row's cluster
  ClusterSummaries summary;
};

// Orders the non-empty clusters among 0..clusters-1 (by the mean of value slot `sort_column`
// over the members that have a value, highest first, or by cluster index) and rates each row
// with its cluster's 1-based position; rows of no such cluster get 0. Fails with
// "Column '{sort_name}' has no numeric values" when no building has a value in the sort column.
// With the rows divided among a group of processes (`share`), `buildings` holds this process's
// rows and `cluster_of_row` is every row's.
[[nodiscard]] Result<Ratings> rate(const BuildingTable& buildings,
                                   const std::vector<std::uint64_t>& cluster_of_row,
                                   std::uint64_t clusters, std::optional<std::size_t> sort_column,
                                   const std::string& sort_name = {}, const RowShare& share = {});

// Rates each row with the rating of its centre (`labels` index `rating_of_centre`; a label out
// of range rates 0) and summarises each rating's members, in rating order; a rating without
// members has no summary. The ratings of the centres are distinct (0: no rating).
Ratings rate_by_centre(const BuildingTable& buildings, const std::vector<std::uint64_t>& labels,
                       const std::vector<std::uint64_t>& rating_of_centre);

}  // namespace tuq
