#pragma once
// Everything the HTML report shows about one run, gathered by the front end after the analysis.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tuq::report {

// A column dropped before clustering; `reason` is shown as written, e.g. "no variance",
// "derived from the month columns", "correlation 0.9885 with '01-2024'".
struct RemovedFeature {
  std::string name;
  std::string reason;
};

// A building with the figures that say how it fits.
struct BuildingFit {
  std::string id;
  std::uint64_t rating = 0;
  std::optional<double> winter_summer_ratio, silhouette, annual_kwh;
  std::uint64_t filled_months = 0;
  // The months the annual figure sums, when fewer than twelve.
  std::optional<std::uint64_t> annual_months;
  std::string why;  // for an odd building: why it is listed
  // By ReportInput::attribute_names (empty without them; an empty cell: not known).
  std::vector<std::string> attributes;
};

// One rated cluster with its summary.
struct ClusterReport {
  std::string name;          // "cluster_1"
  std::string label;         // what its months or day look like: "winter peak x2.3, Jan", "flat"
  std::uint64_t rating = 0;  // 1-based
  std::uint64_t size = 0;
  double mean_annual_kwh = 0.0;  // mean over members of their month totals
  // Month 1-12 -> mean kWh of the members; a month may be absent, the order is free.
  std::vector<std::pair<int, double>> monthly_kwh;
  std::optional<int> peak_month;  // 1-12; none when no member has a month
  // Daily runs only (empty otherwise): hour 0..23 -> mean kWh of the members, and the mean over
  // the members of the hour over their own mean hour; an hour may be absent.
  std::vector<std::pair<int, double>> hourly_kwh, hourly_share;
  // Typical-days runs only (empty otherwise): each typical day ("Dec-Feb weekday"), in the run's
  // order, with the mean over the members of its 24 hours over their own mean hour (NaN: no
  // member has that hour).
  std::vector<std::pair<std::string, std::vector<double>>> typical_days;
  // Shape runs only (empty otherwise): per month the mean over the members that have it of the
  // month over the member's own mean month, and how many of the member_count members have it.
  struct MonthShare {
    int month = 0;  // 1-12
    double share = 0.0;
    std::uint64_t members_with = 0;
  };
  std::vector<MonthShare> monthly_share;
  std::optional<double> silhouette_mean, silhouette_min, silhouette_q1, silhouette_median,
      silhouette_q3, silhouette_max;
  std::vector<std::string> first_members;  // first 50 identifiers in input order
  std::string representative;              // the member nearest the centre; empty when unknown
  std::vector<BuildingFit> members;        // when known: up to 50, lowest fit first
  std::uint64_t member_count = 0;
};

// A building in the plane of the first two components, coloured by its cluster's rating.
struct ScatterPoint {
  double pc1 = 0.0, pc2 = 0.0;
  std::uint64_t rating = 0;
  std::string name;  // written beside the point when not empty (the odd buildings)
};

// One k tried by a sweep.
struct SweepRow {
  std::uint64_t k = 0;
  std::optional<double> silhouette;
  double objective = 0.0;                      // K-means objective at this k
  std::uint64_t smallest = 0, largest = 0;     // cluster sizes
  std::vector<std::optional<double>> indices;  // one per ReportInput::sweep_indices
};

// A further index of a sweep, a column of its table.
struct SweepIndexColumn {
  std::string title;  // "Davies-Bouldin"
  int decimals = 4;
};

struct ReportInput {
  std::string input_name;
  std::string command;  // "cluster" or "sweep"
  std::uint64_t buildings_used = 0, buildings_skipped = 0;
  std::uint64_t clusters = 0;  // k used
  std::string profile;         // "size", "shape" or "daily"
  std::vector<std::string> features_kept;
  std::vector<RemovedFeature> features_removed;
  std::optional<std::uint64_t> pca_components;   // none: PCA fell back to the standardised features
  std::optional<double> pca_explained_variance;  // share of the total variance, 0..1
  std::string pca_note;                          // why PCA fell back, when it did
  std::optional<double> silhouette;
  std::optional<std::uint64_t> silhouette_sample;  // rows sampled for the score; none = exact
  std::vector<ClusterReport> clusters_detail;      // rating order
  std::vector<BuildingFit> odd_buildings;          // poor fits, tiny clusters, filled months
  // What is known of the buildings besides their readings (type, floor area): the columns the
  // listings of buildings add.
  std::vector<std::string> attribute_names;
  std::vector<ScatterPoint> scatter;  // already sampled (at most 5000) by the caller
  std::uint64_t scatter_total = 0;    // rows before sampling
  bool scatter_is_projection = true;  // false: axes are the first two standardised features
  // The shapes on the plotted buildings' own two main directions, a picture only.
  bool scatter_is_picture_plane = false;
  // column -> Pearson r with the ratings, ascending
  std::vector<std::pair<std::string, double>> correlations;
  std::vector<SweepRow> sweep;  // only for "sweep"
  std::vector<SweepIndexColumn> sweep_indices;
  std::string sweep_indices_note;  // what the indices mean
  std::optional<std::uint64_t> recommended_k;
  std::string sweep_agreement;  // which other figures prefer the recommended k
  // How the k was chosen when not by the silhouette alone ("highest silhouette among the k with
  // stability >= 0.9; set aside as unstable: ..."), and the k whose clusters the page shows
  // when none was recommended.
  std::string sweep_choice;
  std::optional<std::uint64_t> described_k;
  // Only for "compare": moves[old rating][new rating] of the buildings in both files, ratings
  // from 0 (not clustered), with a label per rating.
  std::string moves_from;  // the older input
  std::vector<std::vector<std::uint64_t>> moves;
  std::vector<std::string> move_labels;
  std::uint64_t moved = 0, shared = 0;
};

}  // namespace tuq::report
