#pragma once
// The outcome of one analysis run. Field names are the keys of the result document.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/building_figures.h"
#include "analysis/cluster_model.h"
#include "analysis/profile.h"
#include "io/hour_columns.h"

namespace tuq {

struct RatedBuilding {
  std::string building_id;
  std::uint32_t ratings = 0;  // 1-based position of the building's cluster; 0 when unrated
};

struct ClusterSummary {
  std::uint64_t size = 0;
  double mean_cooling = 0.0;
  std::optional<int> peak_cooling_month;  // 1-12; none when no member has a month
  double peak_cooling_value = 0.0;
  // Month (1-12) -> mean over the members that have the month, calendar order.
  std::vector<std::pair<int, double>> monthly_pattern;
};

// Rating (1-based) -> the summary of its cluster's members, in rating order.
using ClusterSummaries = std::vector<std::pair<std::uint64_t, ClusterSummary>>;

// (feature name, Pearson coefficient), ascending by coefficient.
using Correlations = std::vector<std::pair<std::string, double>>;

// A cluster's mean day (daily profile), one value per hour column of the run, NaN for an hour
// none of its members has.
struct DayPattern {
  std::vector<double> kwh;    // mean over the members that have the hour
  std::vector<double> share;  // mean over those members of the hour over their own mean hour
};

// A cluster's mean year of shares (shape profile): per month 1..12 (index month - 1) the mean over
// the members that have the month of its value over the member's own mean month (NaN when no
// member has it), and how many members have it.
struct MonthShares {
  std::vector<double> share;
  std::vector<std::uint64_t> members_with;
};

// What a run did beyond its documents, for the report: the features, the reduction, the
// score's basis and enough of the reduced data to draw it.
struct RunDetails {
  Profile profile = Profile::Size;
  std::uint64_t buildings_clustered = 0;
  std::uint64_t buildings_skipped = 0;  // accepted rows left out (no consumption shape)
  std::uint64_t clusters = 0;           // k used
  std::vector<std::string> features_kept;
  std::vector<std::pair<std::string, std::string>> features_removed;  // name, reason
  std::optional<std::uint64_t> pca_components;                        // none when PCA fell back
  std::optional<double> pca_explained_variance;
  std::optional<std::uint64_t> silhouette_sample;  // rows the score was taken on; none = all
  // Per rating 1..k (index rating - 1): silhouette coefficients of the scored members.
  std::vector<std::vector<double>> silhouette_by_rating;
  // Daily and typical-days profiles only: the hours the days were taken over (an hour of the
  // mean day or of a typical day), and per rating 1..k (index rating - 1) the mean of the
  // cluster's members over those hours, parallel to them.
  std::vector<HourSlot> hours;
  std::vector<DayPattern> day_by_rating;
  // Shape profile only: per rating 1..k (index rating - 1) the members' shares of the year.
  std::vector<MonthShares> months_by_rating;
  // A seeded sample of at most kScatterPoints clustered rows: the first two reduced
  // coordinates and the rating.
  struct Point {
    double x, y;
    std::uint64_t rating;
  };
  std::vector<Point> scatter;
  bool scatter_is_projection = true;  // false: the axes are standardised features
  // The shapes' points on the plotted sample's own two principal components (picture only).
  bool scatter_is_picture_plane = false;
  std::uint64_t scatter_total = 0;
  // Per loaded row (parallel to the rated buildings): its figures.
  std::vector<BuildingFigures> buildings;
  // Scatter points' loaded rows, parallel to `scatter`.
  std::vector<std::size_t> scatter_rows;
};

inline constexpr std::size_t kScatterPoints = 5000;

struct AnalysisResult {
  std::vector<RatedBuilding> rated_buildings;
  ClusterSummaries summary;
  Correlations correlations;
  // Mean silhouette coefficient of the clustering, when one could be computed. Not part of
  // the result document; the statistics document reports it.
  std::optional<double> silhouette_score;
  RunDetails details;
  ClusterModel model;  // how to place other buildings in these clusters
  // The clustering's sum of the rows' Chebyshev distances to their centres, and the iterations
  // of the K-means run it kept (a clustering run only).
  double objective = 0.0;
  int iterations = 0;
  // A placement keeping them: the clustered rows in the model's space, and the loaded row of
  // each (parallel to the matrix rows).
  FeatureMatrix coordinates;
  std::vector<std::size_t> coordinate_rows;
};

}  // namespace tuq
