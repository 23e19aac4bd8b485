#include "cli/run_report.h"

#include <algorithm>
#include <map>

#include "cli/cluster_labels.h"
#include "cli/sweep_document.h"

namespace tuq::cli {
namespace {

constexpr std::size_t kMembersShown = 50;

// The value at share q (0..1) of the sorted values, by linear interpolation.
double quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double weight = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * weight;
}

void fill_run(report::ReportInput& input, const RunDetails& details) {
  input.buildings_used = details.buildings_clustered;
  input.buildings_skipped = details.buildings_skipped;
  input.clusters = details.clusters;
  input.profile = details.profile;
  input.features_kept = details.features_kept;
  for (const auto& [name, reason] : details.features_removed)
    input.features_removed.push_back({name, reason});
  input.pca_components = details.pca_components;
  input.pca_explained_variance = details.pca_explained_variance;
  if (!details.pca_components)
    input.pca_note =
        "PCA could not be relied on (see the log); the standardised features were "
        "clustered directly";
  input.silhouette_sample = details.silhouette_sample;
  for (const RunDetails::Point& point : details.scatter)
    input.scatter.push_back({point.x, point.y, point.rating});
  input.scatter_total = details.scatter_total;
  input.scatter_is_projection = details.scatter_is_projection;
}

void fill_silhouette(report::ClusterReport& cluster, std::vector<double> values) {
  if (values.empty()) return;
  std::ranges::sort(values);
  double sum = 0.0;
  for (double v : values) sum += v;
  cluster.silhouette_mean = sum / static_cast<double>(values.size());
  cluster.silhouette_min = values.front();
  cluster.silhouette_q1 = quantile(values, 0.25);
  cluster.silhouette_median = quantile(values, 0.5);
  cluster.silhouette_q3 = quantile(values, 0.75);
  cluster.silhouette_max = values.back();
}

}  // namespace

report::ReportInput cluster_report(const AnalysisResult& result, const std::string& input_name) {
  report::ReportInput input;
  input.input_name = input_name;
  input.command = "cluster";
  fill_run(input, result.details);
  input.silhouette = result.silhouette_score;
  input.correlations = result.correlations;

  std::map<std::uint64_t, std::vector<std::string>> members;
  for (const RatedBuilding& building : result.rated_buildings) {
    auto& shown = members[building.ratings];
    if (shown.size() < kMembersShown) shown.push_back(building.building_id);
  }
  for (std::size_t position = 0; position < result.summary.size(); ++position) {
    const auto& [name, summary] = result.summary[position];
    report::ClusterReport cluster;
    cluster.name = name;
    cluster.label = cluster_label(summary);
    // "cluster_{rating}": an assignment may leave a rating without members, so the position
    // is not always the rating.
    cluster.rating = std::stoull(name.substr(name.find('_') + 1));
    cluster.size = summary.size;
    cluster.mean_annual_kwh = summary.mean_cooling;
    cluster.monthly_kwh = summary.monthly_pattern;
    cluster.peak_month = summary.peak_cooling_month;
    cluster.first_members = members[cluster.rating];
    cluster.member_count = summary.size;
    if (cluster.rating - 1 < result.details.silhouette_by_rating.size())
      fill_silhouette(cluster, result.details.silhouette_by_rating[cluster.rating - 1]);
    input.clusters_detail.push_back(std::move(cluster));
  }
  return input;
}

void apply_labels(report::ReportInput& input, const std::map<std::uint64_t, std::string>& labels) {
  for (report::ClusterReport& cluster : input.clusters_detail)
    if (const auto found = labels.find(cluster.rating); found != labels.end())
      cluster.label = found->second;
}

report::ReportInput sweep_report(const SweepResult& sweep, Profile profile,
                                 const std::string& input_name) {
  report::ReportInput input;
  input.input_name = input_name;
  input.command = "sweep";
  fill_run(input, sweep.details);
  input.profile = profile == Profile::Shape   ? "shape"
                  : profile == Profile::Daily ? "daily"
                                              : "size";
  input.buildings_used = sweep.buildings;
  input.silhouette_sample = sweep.silhouette_sample;
  for (const SweepRow& row : sweep.rows) {
    input.sweep.push_back({row.clusters, row.silhouette, row.objective, row.smallest, row.largest,
                           row.davies_bouldin, row.calinski_harabasz, row.stability});
    if (sweep.recommended == row.clusters) input.silhouette = row.silhouette;
  }
  input.recommended_k = sweep.recommended;
  input.sweep_agreement = agreement(sweep);
  // The recommended k's clusters, as a cluster run with that k shows them.
  AnalysisResult best;
  best.summary = sweep.summary;
  best.details = sweep.details;
  const report::ReportInput clusters = cluster_report(best, input_name);
  input.clusters_detail = clusters.clusters_detail;
  return input;
}

}  // namespace tuq::cli
