#pragma once
// The outcome of one analysis run. Field names are the keys of the result document.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuq {

struct RatedBuilding {
  std::string building_id;
  std::uint32_t ratings = 0;  // 1-based position of the building's cluster; 0 when unrated
};

struct ClusterSummary {
  std::uint64_t size = 0;
  double mean_cooling = 0.0;
  std::string peak_cooling_month = "unknown";
  double peak_cooling_value = 0.0;
  // Month name -> mean over the members that have the month, calendar order.
  std::vector<std::pair<std::string, double>> monthly_pattern;
};

// (feature name, Pearson coefficient), ascending by coefficient.
using Correlations = std::vector<std::pair<std::string, double>>;

struct AnalysisResult {
  std::vector<RatedBuilding> rated_buildings;
  // "cluster_{rating}" -> summary, in rating order.
  std::vector<std::pair<std::string, ClusterSummary>> summary;
  Correlations correlations;
  // Mean silhouette coefficient of the clustering, when one could be computed. Not part of
  // the result document; the statistics document reports it.
  std::optional<double> silhouette_score;
};

}  // namespace tuq
