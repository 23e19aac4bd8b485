/*
 * Turns the result of a cluster run, or of a sweep over cluster counts, into the input a report is
 * made from. cluster_report copies the run's facts, builds one entry per rating of the summary,
 * and lets fill_fits add what is known of single buildings; that step comes last because it writes
 * into the scatter points and cluster entries made before it. sweep_report adds the table of the
 * counts tried and gets its cluster entries by calling cluster_report on a result put together
 * from the sweep. Ratings count from 1, so the per-rating vectors are read at rating - 1.
 */
#include "cli/run_report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "analysis/cluster_indices.h"
#include "cli/centres_csv.h"
#include "cli/cluster_labels.h"
#include "cli/cluster_words.h"
#include "cli/sweep_document.h"
#include "cli/typical_day_hours.h"
#include "io/month_columns.h"

namespace tuq::cli {
namespace {

// Caps the plain list of identifiers and the list with figures alike. The cluster's full size
// travels separately, so a cut list does not make it look smaller.
constexpr std::size_t kMembersShown = 50;

// The value at share q (0..1) of the sorted values, by linear interpolation.
double quantile(const std::vector<double>& sorted, double q) {
  // The values must not be empty, or size() - 1 wraps round. Four values at q = 0.25 give position
  // 0.75: the result lies three quarters of the way from the first value to the second.
  const double position = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(position);
  // At q = 1 the position is already the last index, so the upper neighbour is held there instead
  // of reading past the end.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  const double weight = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * weight;
}

void fill_run(report::ReportInput& input, const RunDetails& details) {
  input.buildings_used = details.buildings_clustered;
  input.buildings_skipped = details.buildings_skipped;
  input.clusters = details.clusters;
  input.profile = profile_name(details.profile);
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
  // Points keep their order and start without a name; fill_fits later finds a point's building by
  // its position in this list.
  for (const RunDetails::Point& point : details.scatter)
    input.scatter.push_back({point.x, point.y, point.rating, {}});
  input.scatter_total = details.scatter_total;
  input.scatter_is_projection = details.scatter_is_projection;
  input.scatter_is_picture_plane = details.scatter_is_picture_plane;
}

void fill_silhouette(report::ClusterReport& cluster, std::vector<double> values) {
  // No values leave the figures unset, and keep quantile() and the division below from an empty
  // vector.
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

// A cluster this small (of the buildings clustered), or of at most kTinyCluster buildings,
// holds outliers rather than a group.
constexpr double kTinyShare = 0.02;
// The floor for small runs: 2 % of 60 buildings is 1.2, cut to 1, so 2 applies; with 1000
// buildings the share gives 20.
constexpr std::uint64_t kTinyCluster = 2;
constexpr std::size_t kOddShown = 200;
// Points get their names in scatter order until this many are named, not by how poor their fit is.
constexpr std::size_t kNamedPoints = 40;

// The count of months with readings is passed on only when there is an annual figure and the year
// is incomplete, the same condition that gives a reason in fill_fits.
report::BuildingFit fit_of(const RatedBuilding& building, const BuildingFigures& f) {
  return {building.building_id,
          building.ratings,
          f.winter_summer_ratio,
          f.silhouette,
          f.annual_kwh,
          f.filled_months,
          f.annual_kwh && f.months_with_readings < 12
              ? std::optional<std::uint64_t>(f.months_with_readings)
              : std::nullopt,
          {},
          {}};
}

// Lowest silhouette first; buildings without one last, in input order.
bool lower_fit(const report::BuildingFit& a, const report::BuildingFit& b) {
  // Two buildings without a silhouette compare as equal, which is why the callers use a stable
  // sort: it keeps them in input order.
  if (a.silhouette && b.silhouette) return *a.silhouette < *b.silhouette;
  return a.silhouette.has_value() && !b.silhouette;
}

// Each building's figures in its cluster's member list, the odd ones listed with why, and
// their names on the scatter.
void fill_fits(report::ReportInput& input, const AnalysisResult& result) {
  const auto& figures = result.details.buildings;
  // Figures and rated buildings are matched by index. When the counts differ, as when there are no
  // figures, nothing is filled here and the clusters keep just their first identifiers.
  if (figures.size() != result.rated_buildings.size()) return;
  std::map<std::uint64_t, std::vector<report::BuildingFit>> members;
  std::map<std::uint64_t, std::uint64_t> size;
  // Counted in a pass of its own, since the size test below needs a cluster's final count already
  // at its first building.
  for (std::size_t i = 0; i < figures.size(); ++i)
    if (result.rated_buildings[i].ratings > 0) ++size[result.rated_buildings[i].ratings];
  const auto tiny = std::max<std::uint64_t>(
      kTinyCluster, static_cast<std::uint64_t>(
                        kTinyShare * static_cast<double>(result.details.buildings_clustered)));
  std::vector<char> odd(figures.size(), 0);
  std::vector<report::BuildingFit> odd_list;
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const RatedBuilding& building = result.rated_buildings[i];
    if (building.ratings == 0) continue;
    const BuildingFigures& f = figures[i];
    report::BuildingFit fit = fit_of(building, f);
    // The member list takes its copy before the reasons are known, so only the entry in the odd
    // list carries them.
    members[building.ratings].push_back(fit);
    // The tests are independent and a building may collect several reasons; they are joined with
    // semicolons in this order.
    std::vector<std::string> why;
    if (f.silhouette && *f.silhouette < 0.0)
      why.push_back(f.next_cluster ? fmt::format("negative silhouette: on average nearer to the "
                                                 "members of another cluster (nearest other "
                                                 "centre: {})",
                                                 cluster_key(*f.next_cluster))
                                   : std::string("negative silhouette"));
    if (size[building.ratings] <= tiny)
      why.push_back(fmt::format("in a cluster of {} building(s)", size[building.ratings]));
    if (f.filled_months > 0)
      why.push_back(fmt::format("{} month(s) filled with the column mean", f.filled_months));
    if (f.annual_kwh && f.months_with_readings < 12)
      why.push_back(fmt::format("readings in {} of 12 months", f.months_with_readings));
    if (f.low_month)
      why.push_back(fmt::format("{} at {:.0f} % of its median month: missing readings?",
                                month_name(static_cast<std::uint64_t>(*f.low_month)),
                                100.0 * f.low_month_share.value_or(0.0)));
    if (why.empty()) continue;
    // Marked by input row, apart from the list, because the list is sorted and cut while the
    // scatter still needs to look buildings up by row.
    odd[i] = 1;
    fit.why = fmt::format("{}", fmt::join(why, "; "));
    odd_list.push_back(std::move(fit));
  }
  // Sorted before it is cut, so what falls away beyond the limit is the better fits and the
  // buildings without a silhouette.
  std::ranges::stable_sort(odd_list, lower_fit);
  if (odd_list.size() > kOddShown) odd_list.resize(kOddShown);
  input.odd_buildings = std::move(odd_list);
  for (report::ClusterReport& cluster : input.clusters_detail) {
    auto& list = members[cluster.rating];
    std::ranges::stable_sort(list, lower_fit);
    if (list.size() > kMembersShown) list.resize(kMembersShown);
    cluster.members = std::move(list);
  }
  std::size_t named = 0;
  for (std::size_t p = 0; p < input.scatter.size() && p < result.details.scatter_rows.size(); ++p) {
    // Point p shows the building at this row of the input. An odd building can be named here even
    // if the cut removed it from the odd list.
    const std::size_t row = result.details.scatter_rows[p];
    if (row >= odd.size() || !odd[row] || named == kNamedPoints) continue;
    input.scatter[p].name = result.rated_buildings[row].building_id;
    ++named;
  }
}

}  // namespace

report::ReportInput cluster_report(const AnalysisResult& result, const std::string& input_name) {
  report::ReportInput input;
  input.input_name = input_name;
  input.command = "cluster";
  fill_run(input, result.details);
  input.silhouette = result.silhouette_score;
  input.correlations = result.correlations;

  // Gathered in input order and without need of the buildings' figures, so the report can name
  // members even when fill_fits has nothing to add.
  std::map<std::uint64_t, std::vector<std::string>> members;
  for (const RatedBuilding& building : result.rated_buildings) {
    auto& shown = members[building.ratings];
    if (shown.size() < kMembersShown) shown.push_back(building.building_id);
  }
  // An assignment may leave a rating without members: ratings are taken as the summary
  // carries them, not counted.
  const std::map<std::uint64_t, std::string> labels =
      cluster_labels(result.summary, result.details);
  for (const auto& [rating, summary] : result.summary) {
    report::ClusterReport cluster;
    cluster.name = cluster_key(rating);
    // at() throws for a missing rating, so cluster_labels has to return a label for each rating in
    // the summary.
    cluster.label = labels.at(rating);
    cluster.representative = representative(result, rating).value_or(std::string());
    cluster.rating = rating;
    cluster.size = summary.size;
    cluster.mean_annual_kwh = summary.mean_cooling;
    cluster.monthly_kwh = summary.monthly_pattern;
    cluster.peak_month = summary.peak_cooling_month;
    // The lower bound is tested first because rating 0 has no slot; a vector that is too short or
    // empty simply leaves the hourly part out.
    if (cluster.rating >= 1 && cluster.rating <= result.details.day_by_rating.size()) {
      const DayPattern& pattern = result.details.day_by_rating[cluster.rating - 1];
      // Typical days show as their mean day in the hour-of-day charts, and each on its own.
      const DayValues kwh = mean_day(result.details.hours, pattern.kwh);
      const DayValues share = mean_day(result.details.hours, pattern.share);
      for (int h = 0; h < 24; ++h) {
        // An hour without a mean is dropped from both lists by this one test, so they go on
        // holding the same hours.
        if (std::isnan(kwh[h])) continue;
        cluster.hourly_kwh.emplace_back(h, kwh[h]);
        cluster.hourly_share.emplace_back(h, share[h]);
      }
      cluster.typical_days = typical_days(result.details.hours, pattern.share);
    }
    if (cluster.rating >= 1 && cluster.rating <= result.details.months_by_rating.size()) {
      const MonthShares& months = result.details.months_by_rating[cluster.rating - 1];
      // Months that no member has are left out rather than shown as zero. Index 0 is written as
      // month 1.
      for (std::size_t m = 0; m < months.share.size() && m < months.members_with.size(); ++m)
        if (months.members_with[m] > 0)
          cluster.monthly_share.push_back(
              {static_cast<int>(m + 1), months.share[m], months.members_with[m]});
    }
    cluster.first_members = members[cluster.rating];
    cluster.member_count = summary.size;
    // Rating 0 needs no test of its own: the subtraction wraps to a huge number, which fails the
    // comparison.
    if (cluster.rating - 1 < result.details.silhouette_by_rating.size())
      fill_silhouette(cluster, result.details.silhouette_by_rating[cluster.rating - 1]);
    input.clusters_detail.push_back(std::move(cluster));
  }
  fill_fits(input, result);
  return input;
}

// Overrides labels by rating after a report is built. Clusters the map does not mention keep the
// label they had, and ratings without a cluster are ignored.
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
  // These three replace what fill_run() took from the details, so they must stay after that call.
  input.profile = profile_name(profile);
  input.buildings_used = sweep.buildings;
  input.silhouette_sample = sweep.silhouette_sample;
  for (const SweepIndex& index : sweep_indices()) {
    input.sweep_indices.push_back({std::string(index.title), index.decimals});
    // The notes are joined with nothing in between, so any space has to come from the notes
    // themselves.
    input.sweep_indices_note += index.note;
  }
  for (const SweepRow& row : sweep.rows) {
    input.sweep.push_back(
        {row.clusters, row.silhouette, row.objective, row.smallest, row.largest, row.indices});
    // The headline silhouette is that of the described count; it stays unset when no row has that
    // count.
    if (sweep.described == row.clusters) input.silhouette = row.silhouette;
  }
  input.recommended_k = sweep.recommended;
  input.sweep_agreement = agreement(sweep);
  input.sweep_choice = choice_reason(sweep);
  input.described_k = sweep.described;
  // The described k's clusters, as a cluster run with that k shows them.
  AnalysisResult best;
  // Only what the cluster entries need is copied. Of the inner report just those entries are kept;
  // its odd list and scatter names do not reach the sweep's report.
  best.summary = sweep.summary;
  best.details = sweep.details;
  best.rated_buildings = sweep.rated_buildings;
  const report::ReportInput clusters = cluster_report(best, input_name);
  input.clusters_detail = clusters.clusters_detail;
  return input;
}

}  // namespace tuq::cli
