/*
 * Drives one analysis from a table of buildings to the finished result. The constructors settle
 * the table and the cluster count; run_pipeline then hands the analyzer itself from stage to
 * stage, so the stages share state through its fields. The labels field changes meaning on the
 * way: it holds cluster indices until rate_clusters replaces them with ratings, which fixes the
 * order of the later steps.
 */
#include "lib/cluster_analyzer.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "lib/cluster_ratings.h"
#include "lib/feature_correlations.h"
#include "lib/feature_pruning.h"
#include "lib/kmeans.h"
#include "lib/log.h"
#include "lib/pca.h"
#include "lib/silhouette.h"

namespace tuq {
namespace {

// Shortest text that reads back to the same value, never with an exponent ("1" for 1.0).
std::string shortest_fixed(double value) {
  // Fixed notation can need over 300 characters: the largest double has 309 digits before the
  // point, and the tiniest ones have more than 320 places after it.
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, end.ptr);
}

AnalysisResult build_result(const ClusterAnalyzer& analyzer, Correlations correlations,
                            std::optional<double> silhouette) {
  AnalysisResult result;
  const std::vector<std::uint64_t>& labels = *analyzer.labels;
  // Stops at the shorter of the two, so neither index runs past its end. The labels are ratings by
  // now.
  const std::size_t count = std::min(analyzer.buildings.size(), labels.size());
  result.rated_buildings.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    result.rated_buildings.push_back(
        {std::string(analyzer.buildings.building_id(i)), static_cast<std::uint32_t>(labels[i])});
  result.summary = analyzer.summary;
  result.correlations = std::move(correlations);
  result.silhouette_score = silhouette;
  return result;
}

}  // namespace

// The cap reads the member, not the moved-from parameter, and relies on buildings being declared
// before n_clusters. Asking for 10 clusters of 3 buildings gives 3.
ClusterAnalyzer::ClusterAnalyzer(BuildingTable table, std::uint64_t requested_clusters)
    : buildings(std::move(table)),
      n_clusters(std::min<std::uint64_t>(requested_clusters, buildings.size())) {}

ClusterAnalyzer::ClusterAnalyzer(const std::vector<BuildingRecord>& records,
                                 std::uint64_t requested_clusters)
    : ClusterAnalyzer(BuildingTable::from_records(records), requested_clusters) {}

ClusterAnalyzer::ClusterAnalyzer(std::initializer_list<BuildingRecord> records,
                                 std::uint64_t requested_clusters)
    : ClusterAnalyzer(BuildingTable::from_records(records), requested_clusters) {}

std::vector<std::size_t> ClusterAnalyzer::selected_feature_columns() const {
  // A selection that is set but empty is returned as it is: it means no columns, not all.
  if (feature_columns) return *feature_columns;
  std::vector<std::size_t> all(value_columns.size());
  for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
  return all;
}

Result<AnalysisResult> ClusterAnalyzer::run_pipeline(const std::optional<std::string>& sort_by) {
  if (auto prepared = prepare_features(*this); !prepared) return std::unexpected(prepared.error());
  if (auto reduced = apply_pca(*this); !reduced) return std::unexpected(reduced.error());
  if (auto clustered = perform_clustering(*this); !clustered)
    return std::unexpected(clustered.error());

  // Has to run before rate_clusters, while the labels are still cluster indices. Having no score
  // is not a failure.
  const std::optional<double> silhouette = calculate_silhouette_score(*this);
  if (silhouette) log::info("Silhouette score: {}", shortest_fixed(*silhouette));

  if (auto rated = rate_clusters(*this, sort_by); !rated) return std::unexpected(rated.error());

  // Needs the ratings that rate_clusters has just written into labels.
  auto correlations = calculate_feature_correlations(*this);
  if (!correlations) return std::unexpected(correlations.error());
  log::info("Feature correlations with cluster ratings (sorted by negative correlation):");
  for (const auto& [name, value] : *correlations) log::info("  {}: {:.4f}", name, value);

  return build_result(*this, std::move(*correlations), silhouette);
}

}  // namespace tuq
