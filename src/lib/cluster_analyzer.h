#pragma once
// The working state of one analysis run and the pipeline that runs its stages in order:
// features -> reduction -> clustering -> silhouette -> ratings -> correlations -> result.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/analysis_result.h"
#include "lib/building_record.h"
#include "lib/building_table.h"
#include "lib/failure.h"
#include "lib/feature_matrix.h"

namespace tuq {

struct ClusterAnalyzer {
  // Takes the buildings; n_clusters is the request capped at the number of buildings.
  ClusterAnalyzer(BuildingTable buildings, std::uint64_t requested_clusters);
  // The same over a table built from the records (see BuildingTable::from_records).
  ClusterAnalyzer(const std::vector<BuildingRecord>& buildings, std::uint64_t requested_clusters);
  // Lets a braced list of records, or {} for no buildings, name the records unambiguously.
  ClusterAnalyzer(std::initializer_list<BuildingRecord> buildings,
                  std::uint64_t requested_clusters);

  void set_value_columns(std::vector<std::string> columns) { value_columns = std::move(columns); }
  // Restricts the features to these value-column positions (ascending). Default: all columns.
  void set_feature_columns(std::vector<std::size_t> positions) {
    feature_columns = std::move(positions);
  }

  // Runs every stage; the first failure ends the run and is returned unchanged.
  [[nodiscard]] Result<AnalysisResult> run_pipeline(const std::optional<std::string>& sort_by);

  // Value-column positions that become raw features.
  std::vector<std::size_t> selected_feature_columns() const;

  BuildingTable buildings;
  std::vector<std::string> value_columns;
  // Cluster index per building after clustering; the cluster's rating after rating.
  std::optional<std::vector<std::uint64_t>> labels;
  // "cluster_{rating}" -> summary, in rating order.
  std::vector<std::pair<std::string, ClusterSummary>> summary;
  std::uint64_t n_clusters;
  std::optional<FeatureMatrix> features;
  std::optional<std::vector<std::size_t>> feature_columns;
};

}  // namespace tuq
