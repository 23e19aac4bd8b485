#pragma once
// The analysis of one input: load -> features -> reduce -> cluster -> evaluate. The only code
// that holds the state of a run; every stage it calls is a plain function.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "analysis/cluster_model.h"
#include "analysis/k_choice.h"
#include "analysis/kmeans.h"
#include "analysis/profile.h"
#include "core/failure.h"
#include "io/building_loader.h"

namespace tuq {

inline constexpr std::uint64_t kDefaultClusters = 5;

// Largest magnitude a value may have. A column's sum of squared deviations over n rows is at
// most n times the largest square, so up to 10^8 rows of values within 1e150 keep every sum,
// variance and centred product sum finite (1e308 at most); beyond, the statistics would
// overflow into infinities and the documents into nulls. No reading comes near it.
// A saved model's numbers and the coordinates of a placed building are held within it too:
// the squared difference of two such numbers (4e300 at most) summed over a million
// components stays finite, so do the distances every figure is made of.
inline constexpr double kMaxMagnitude = 1e150;

struct AnalysisSettings {
  std::uint64_t clusters = kDefaultClusters;  // capped at the number of buildings clustered
  std::optional<std::string> sort_by;         // rate by this column's mean, highest first
  std::optional<std::string> columns;         // --columns list restricting the features
  Profile profile = Profile::Size;
  std::optional<std::uint64_t> silhouette_sample;  // rows to score on; none = every row
  // The figures of every building (the per-building table, the report's odd buildings): about
  // 120 bytes a building, 1.2 GB at ten million, so a run that writes neither goes without.
  bool building_figures = true;
  // Off, the standardised features are clustered as they are, without the projection.
  bool reduce = true;
  // The K-means runs (none: those of the profile's distance, kmeans_settings) and the seed of
  // their generator.
  std::optional<int> kmeans_runs = std::nullopt;
  std::uint64_t kmeans_seed = KMeansSettings{}.seed;
  // Buildings with readings in fewer months are left out of the clustering (rated 0).
  std::optional<std::uint64_t> min_months;
};

// Analyses the loaded buildings. The first failing stage ends the run and its failure is
// returned unchanged.
[[nodiscard]] Result<AnalysisResult> run_cluster_analysis(LoadedBuildings loaded,
                                                          const AnalysisSettings& settings);

// Places every loaded building in the clusters of `model` without clustering again: the
// model's features are found by name (a month column of another year by its month), scaled,
// projected and each building goes to the nearest centre. Fails naming the features the
// input lacks, or the first building whose coordinates in the model's space pass kMaxMagnitude.
// A daily model's shapes are taken over its hours, which the input must have.
// With `keep_coordinates`, the result also holds the placed rows in the model's space.
[[nodiscard]] Result<AnalysisResult> run_assignment(LoadedBuildings loaded,
                                                    const ClusterModel& model,
                                                    bool keep_coordinates = false);

// Above this many buildings a sweep scores a sample of this many rows unless told otherwise.
inline constexpr std::uint64_t kSweepExactRows = 100'000;
// A sweep lists this many buildings of each cluster it describes, the first in input order.
inline constexpr std::size_t kSweepMembersListed = 50;

// The range of k a sweep tries unless told otherwise.
inline constexpr std::uint64_t kDefaultMinClusters = 2;
inline constexpr std::uint64_t kDefaultMaxClusters = 10;

struct SweepSettings {
  std::uint64_t min_clusters = kDefaultMinClusters;
  std::uint64_t max_clusters = kDefaultMaxClusters;
  std::optional<std::string> columns;
  Profile profile = Profile::Size;
  std::optional<std::uint64_t> silhouette_sample;  // none: exact up to kSweepExactRows
  std::optional<std::uint64_t> min_months;         // as in AnalysisSettings
};

struct SweepRow {
  std::uint64_t clusters;
  std::optional<double> silhouette;
  double objective;  // sum of the Chebyshev distances of the rows to their centres
  std::uint64_t smallest, largest;
  std::vector<std::optional<double>> indices;  // one per sweep_indices(), in its order
};

// The k each figure of a sweep prefers, none when no k has the figure.
struct SweepPreferences {
  std::optional<std::uint64_t> silhouette;
  std::vector<std::optional<std::uint64_t>> indices;  // one per sweep_indices(), in its order
};

struct SweepResult {
  std::vector<SweepRow> rows;
  // Size: the highest silhouette, ties to the smaller k. Other profiles: as `choice` says.
  std::optional<std::uint64_t> recommended;
  std::optional<KChoice> choice;  // the profiles that cluster shapes only
  std::uint64_t buildings = 0;    // buildings clustered
  std::optional<std::uint64_t> silhouette_sample;
  SweepPreferences preferred;
  // The clustering described: the recommended k's, or with no stable k the highest
  // silhouette's (none when no k was scored).
  std::optional<std::uint64_t> described;
  RunDetails details;
  ClusterSummaries summary;
  // The first kSweepMembersListed buildings of each described cluster, in input order.
  std::vector<RatedBuilding> rated_buildings;
};

// Loads, prepares and reduces the features once, then clusters them for every k in
// [min_clusters, max_clusters] exactly as run_cluster_analysis does and scores each on the
// clustered (reduced) rows: the silhouette and every index of sweep_indices(). The size profile
// recommends the highest silhouette; the others the highest among the stable k (k_choice.h).
[[nodiscard]] Result<SweepResult> run_k_sweep(LoadedBuildings loaded,
                                              const SweepSettings& settings);

}  // namespace tuq
