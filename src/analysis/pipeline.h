#pragma once
// The analysis of one input: load -> features -> reduce -> cluster -> evaluate. The only code
// that holds the state of a run; every stage it calls is a plain function.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "analysis/analysis_result.h"
#include "core/failure.h"

namespace tuq {

inline constexpr std::uint64_t kDefaultClusters = 5;

struct AnalysisSettings {
  std::uint64_t clusters = kDefaultClusters;  // capped at the number of buildings
  std::optional<std::string> sort_by;         // rate by this column's mean, highest first
  std::optional<std::string> columns;         // --columns list restricting the features
};

// Loads the CSV from `input` and analyses it. The first failing stage ends the run and its
// failure is returned unchanged.
[[nodiscard]] Result<AnalysisResult> run_cluster_analysis(std::istream& input,
                                                          const AnalysisSettings& settings);

}  // namespace tuq
