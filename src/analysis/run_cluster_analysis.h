#pragma once
// The analysis entry: load the buildings, then run the pipeline on them.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "lib/analysis_result.h"
#include "lib/failure.h"

namespace tuq {

// Loads the CSV from `input` and runs the pipeline with `requested_clusters` (capped at the
// number of buildings) and the optional sort column. `columns` is the --columns list
// (comma-separated value-column names restricting the features).
[[nodiscard]] Result<AnalysisResult> run_cluster_analysis(
    std::istream& input, std::uint64_t requested_clusters, const std::optional<std::string>& sort_by,
    const std::optional<std::string>& columns = std::nullopt);

// Positions in `value_columns` of the names listed in `columns` (comma-separated, spaces
// around names trimmed, empty pieces ignored), in value-column order. Fails with "No columns
// given in --columns" or "Column '{name}' not found in data. Available columns: {columns}".
[[nodiscard]] Result<std::vector<std::size_t>> select_feature_columns(
    const std::string& columns, const std::vector<std::string>& value_columns);

}  // namespace tuq
