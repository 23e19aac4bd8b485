#include "analysis/pipeline.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <vector>

#include "analysis/clustering.h"
#include "analysis/correlations.h"
#include "analysis/pca.h"
#include "analysis/ratings.h"
#include "analysis/silhouette.h"
#include "analysis/standardise.h"
#include "core/log.h"
#include "io/building_loader.h"
#include "io/column_lookup.h"

namespace tuq {
namespace {

// Shortest text that reads back to the same value, never with an exponent ("1" for 1.0).
std::string shortest_fixed(double value) {
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, end.ptr);
}

// The silhouette needs at least two clusters and a row more than there are clusters.
std::optional<double> score_clustering(const FeatureMatrix& matrix, const Clustering& clustering,
                                       std::uint64_t clusters) {
  const auto rows = static_cast<std::uint64_t>(matrix.rows());
  if (clusters < 2 || clusters >= rows) return std::nullopt;
  return silhouette_score(matrix, clustering.cluster_of_row);
}

Result<AnalysisResult> analyse(const LoadedBuildings& loaded,
                               const std::vector<std::size_t>& columns,
                               const AnalysisSettings& settings) {
  const BuildingTable& buildings = loaded.buildings;
  const std::vector<std::string>& value_columns = loaded.value_columns;
  const std::uint64_t clusters = std::min<std::uint64_t>(settings.clusters, buildings.size());

  auto features = standardise(buildings, value_columns, columns);
  if (!features) return std::unexpected(std::move(features.error()));
  auto reduced = reduce(std::move(features->matrix));
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  auto clustering = cluster_rows(reduced->matrix, clusters);
  if (!clustering) return std::unexpected(std::move(clustering.error()));

  const std::optional<double> silhouette = score_clustering(reduced->matrix, *clustering, clusters);
  if (silhouette) log::info("Silhouette score: {}", shortest_fixed(*silhouette));

  std::optional<std::size_t> sort_column;
  if (settings.sort_by) {
    auto found = find_value_column(value_columns, *settings.sort_by);
    if (!found) return std::unexpected(std::move(found.error()));
    sort_column = *found;
  }
  auto rated = rate(buildings, clustering->cluster_of_row, clusters, sort_column,
                    settings.sort_by.value_or(std::string()));
  if (!rated) return std::unexpected(std::move(rated.error()));

  Correlations correlations = correlate(buildings, value_columns, rated->rating_of_row);
  log::info("Feature correlations with cluster ratings (sorted by negative correlation):");
  for (const auto& [name, value] : correlations) log::info("  {}: {:.4f}", name, value);

  AnalysisResult result;
  result.rated_buildings.reserve(buildings.size());
  for (std::size_t i = 0; i < buildings.size(); ++i)
    result.rated_buildings.push_back({std::string(buildings.building_id(i)),
                                      static_cast<std::uint32_t>(rated->rating_of_row[i])});
  result.summary = std::move(rated->summary);
  result.correlations = std::move(correlations);
  result.silhouette_score = silhouette;
  return result;
}

}  // namespace

Result<AnalysisResult> run_cluster_analysis(std::istream& input, const AnalysisSettings& settings) {
  auto loaded = load_buildings(input);
  if (!loaded) return std::unexpected(std::move(loaded.error()));

  std::vector<std::size_t> columns(loaded->value_columns.size());
  std::iota(columns.begin(), columns.end(), std::size_t{0});
  if (settings.columns) {
    auto selected = select_value_columns(*settings.columns, loaded->value_columns);
    if (!selected) return std::unexpected(std::move(selected.error()));
    columns = std::move(*selected);
  }
  return analyse(*loaded, columns, settings);
}

}  // namespace tuq
