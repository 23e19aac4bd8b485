#pragma once
// The analysis of one input: load -> features -> reduce -> cluster -> evaluate. The only code
// that holds the state of a run; every stage it calls is a plain function.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "core/failure.h"
#include "io/building_loader.h"

namespace tuq {

inline constexpr std::uint64_t kDefaultClusters = 5;

// What the features describe: the consumption as it is (size dominates), each building's
// months relative to its own mean month (the shape of its year), or each building's hours of
// the day relative to its own mean hour (the shape of its day; the table holds hours).
enum class Profile { Size, Shape, Daily };

struct AnalysisSettings {
  std::uint64_t clusters = kDefaultClusters;  // capped at the number of buildings clustered
  std::optional<std::string> sort_by;         // rate by this column's mean, highest first
  std::optional<std::string> columns;         // --columns list restricting the features
  Profile profile = Profile::Size;
  std::optional<std::uint64_t> silhouette_sample;  // rows to score on; none = every row
};

// Analyses the loaded buildings. The first failing stage ends the run and its failure is
// returned unchanged.
[[nodiscard]] Result<AnalysisResult> run_cluster_analysis(LoadedBuildings loaded,
                                                          const AnalysisSettings& settings);

// Above this many buildings a sweep scores a sample of this many rows unless told otherwise.
inline constexpr std::uint64_t kSweepExactRows = 100'000;

struct SweepSettings {
  std::uint64_t min_clusters = 2;
  std::uint64_t max_clusters = 10;
  std::optional<std::string> columns;
  Profile profile = Profile::Size;
  std::optional<std::uint64_t> silhouette_sample;  // none: exact up to kSweepExactRows
};

struct SweepRow {
  std::uint64_t clusters;
  std::optional<double> silhouette;
  double objective;  // sum of the Chebyshev distances of the rows to their centres
  std::uint64_t smallest, largest;
};

struct SweepResult {
  std::vector<SweepRow> rows;
  std::optional<std::uint64_t> recommended;  // highest silhouette, ties to the smaller k
  std::uint64_t buildings = 0;               // buildings clustered
  std::optional<std::uint64_t> silhouette_sample;
  RunDetails details;  // of the recommended k's clustering
};

// Loads, prepares and reduces the features once, then clusters them for every k in
// [min_clusters, max_clusters] exactly as run_cluster_analysis does and scores each.
[[nodiscard]] Result<SweepResult> run_k_sweep(LoadedBuildings loaded,
                                              const SweepSettings& settings);

}  // namespace tuq
