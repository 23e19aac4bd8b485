// Plain code with fmt: Debian packages no C++ SVG writer, and its template engines (kainjow
// Mustache, ctemplate) would only fill the page skeleton around computed chart geometry.
#include "report/html_report.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/number_text.h"
#include "report/html_escape.h"
#include "report/month_words.h"
#include "report/report_charts.h"
#include "report/series_look.h"
#include "report/svg_chart.h"
#include "report/typical_days_chart.h"

namespace tuq::report {
namespace {

// No url(), no @import, no web font: the page must render offline and alike everywhere.
constexpr std::string_view kStyle = R"(
body{font-family:system-ui,"Segoe UI","DejaVu Sans",sans-serif;color:#1a1a1a;background:#fff;
margin:0 auto;max-width:1200px;padding:12px 24px 32px;line-height:1.4}
h1{font-size:1.6em;margin:.3em 0 0}
h2{font-size:1.25em;margin-top:1.8em;padding-bottom:4px;border-bottom:1px solid #ccc}
h3{font-size:1.05em;margin:1.2em 0 .3em}
.subtitle{color:#444;margin:.2em 0 1em;word-break:break-all}
table{border-collapse:collapse;margin:.4em 0}
th,td{border:1px solid #d8d8d8;padding:3px 8px;text-align:left;vertical-align:top}
th{background:#f4f4f4}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}
table.facts th{width:13em}
tr.recommended td{font-weight:bold;background:#eaf3fa}
ul.features{columns:16em;padding-left:1.2em;margin:.3em 0}
.charts{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}
svg.chart{max-width:100%;height:auto;border:1px solid #e6e6e6;background:#fff}
svg.chart text{font-size:11px;fill:#222}
svg.chart .chart-title{font-size:13px;font-weight:bold}
svg.chart .axis-title{font-size:12px;fill:#333}
svg.chart .note{font-size:13px;fill:#666}
svg.chart .point-label{font-size:10px;fill:#000}
svg.chart .grid{stroke:#e6e6e6;stroke-width:1}
svg.chart .axis,svg.chart .zero{stroke:#444;stroke-width:1}
svg.chart .reference{stroke:#444;stroke-width:1.2;stroke-dasharray:5 4}
svg.chart .whisker line{stroke:#222;stroke-width:1.5}
svg.chart .box{fill:#fff;fill-opacity:.55;stroke:#222;stroke-width:1}
svg.chart .median{stroke:#222;stroke-width:2.5}
svg.chart .points{fill-opacity:.75}
ul.legend{list-style:none;display:flex;flex-wrap:wrap;gap:4px 18px;padding:0;margin:.4em 0}
ul.legend li{display:flex;align-items:center;gap:6px}
.note{color:#555;font-size:.92em}
table.members td{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:.9em}
footer{margin-top:2.5em;color:#777;font-size:.85em}
)";

// Appends formatted text to the end of `out`. The format string is checked against the argument
// types at compile time, but the arguments go in verbatim, so a caller has to escape free text
// before passing it.
template <typename... Args>
void put(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

// An absent value becomes "n/a", so a table cell is filled either way and the columns of a row
// stay aligned.
std::string optional_fixed(const std::optional<double>& value, int decimals) {
  return value ? fixed(*value, decimals) : "n/a";
}

// Label/value row of the run table; `value` is markup.
void fact(std::string& out, std::string_view label, std::string_view value) {
  // Neither argument is escaped here: run_section passes fixed labels and escapes names and
  // commands itself.
  put(out, "<tr><th scope=\"row\">{}</th><td>{}</td></tr>\n", label, value);
}

// Returns markup for fact(), which is why the free-text note is escaped here. The order of the
// tests matters: a shape profile without components gets its own sentence and in.pca_note is not
// shown, while an empty profile or "size" falls through to the wording about standardised
// features.
std::string pca_text(const ReportInput& in) {
  if (!in.pca_components && !in.profile.empty() && in.profile != "size")
    return "not applied: each building's shares of its own mean are clustered as they are, "
           "with the Euclidean distance";
  if (!in.pca_components) {
    const std::string why = in.pca_note.empty() ? "" : ": " + escape_html(in.pca_note);
    return "not applied, the standardised features were clustered" + why;
  }
  // The plural follows the count: 1 gives "1 component", 3 gives "3 components".
  std::string text =
      fmt::format("{} component{}", *in.pca_components, *in.pca_components == 1 ? "" : "s");
  // The variance is held as a fraction and shown as a percentage with one decimal, so 0.953 reads
  // "95.3 %".
  if (in.pca_explained_variance) {
    text += fmt::format(", {} % of the variance explained",
                        fixed(*in.pca_explained_variance * 100.0, 1));
  }
  return text;
}

// Reports the mean to four decimals and adds the number of sampled rows only when a sample size is
// set, so a reader can tell an estimate from a value over all rows.
std::string silhouette_text(const ReportInput& in) {
  if (!in.silhouette) return "not computed";
  std::string text = fixed(*in.silhouette, 4);
  if (in.silhouette_sample) {
    text += fmt::format(" (sampled on {} rows)", grouped(*in.silhouette_sample));
  }
  return text;
}

// Builds a two-column table of facts, then the kept and the removed columns. Both lists print
// their heading and count even when empty, with "none" beneath, so an empty list is not mistaken
// for one left out.
void run_section(std::string& out, const ReportInput& in) {
  out += "<section id=\"run\">\n<h2>The run</h2>\n<table class=\"facts\">\n";
  fact(out, "Input", escape_html(in.input_name));
  fact(out, "Command", escape_html(in.command));
  fact(out, "Buildings used", grouped(in.buildings_used));
  fact(out, "Buildings skipped", grouped(in.buildings_skipped));
  fact(out, "Clusters (k)", grouped(in.clusters));
  fact(out, "Profile", escape_html(in.profile));
  fact(out, "PCA", pca_text(in));
  fact(out, "Silhouette", silhouette_text(in));
  // The row is left out when no k is recommended; sweep_section gives the reason where there is
  // one.
  if (in.recommended_k) fact(out, "Recommended k", grouped(*in.recommended_k));
  out += "</table>\n";

  put(out, "<h3>Features kept ({})</h3>\n", in.features_kept.size());
  if (in.features_kept.empty()) {
    out += "<p class=\"note\">none</p>\n";
  } else {
    out += "<ul class=\"features\">\n";
    for (const auto& name : in.features_kept) put(out, "<li>{}</li>\n", escape_html(name));
    out += "</ul>\n";
  }
  put(out, "<h3>Features removed ({})</h3>\n", in.features_removed.size());
  if (in.features_removed.empty()) {
    out += "<p class=\"note\">none</p>\n";
  } else {
    out += "<table class=\"removed\">\n<tr><th>column</th><th>reason</th></tr>\n";
    for (const auto& removed : in.features_removed) {
      put(out, "<tr><td>{}</td><td>{}</td></tr>\n", escape_html(removed.name),
          escape_html(removed.reason));
    }
    out += "</table>\n";
  }
  out += "</section>\n";
}

// The line style and marker of each cluster, shared by all cluster charts.
void legend(std::string& out, const std::vector<ClusterReport>& clusters) {
  // Returning before the list is opened keeps an empty <ul> off the page.
  if (clusters.empty()) return;
  out += "<ul class=\"legend\">\n";
  for (const auto& cluster : clusters) {
    // The look comes from the rating alone, not from the position in the vector, so reordering the
    // clusters does not change how one is drawn in the legend.
    const SeriesLook look = rating_look(cluster.rating);
    // The swatch is markup and goes in as it is; the name and the label are text and are escaped.
    // An empty label drops its parentheses too.
    put(out, "<li>{}{}{}</li>\n", legend_swatch(look), escape_html(cluster.name),
        cluster.label.empty() ? std::string() : " (" + escape_html(cluster.label) + ")");
  }
  out += "</ul>\n";
}

// A daily cluster's mean day in kWh (the sum of its hours) and its peak hour, "18:00", the one
// the charts mark.
std::pair<double, std::string> day_figures(const ClusterReport& cluster) {
  // Hours that are not finite are skipped, since a single NaN would turn the whole sum into NaN.
  // Twenty-four hours of 0.5 kWh give 12.0; with no finite hour the day is 0.0.
  double day = 0.0;
  for (const auto& hour : cluster.hourly_kwh)
    if (std::isfinite(hour.second)) day += hour.second;
  return {day, peak_hour(cluster).value_or("unknown")};
}

// One row per cluster, in the order given. Daily and monthly input share the same eight columns;
// only the headings and the contents of the consumption and peak columns change.
void cluster_table(std::string& out, const std::vector<ClusterReport>& clusters) {
  out += "<section id=\"clusters\">\n<h2>Clusters</h2>\n";
  if (clusters.empty()) {
    // This path returns early, so it has to close the section itself.
    out += "<p class=\"note\">No cluster was formed.</p>\n</section>\n";
    return;
  }
  // Decided once for the whole table, so that the headings and the cells of every row agree on
  // whether they show days or years, hours or months.
  const bool daily = has_day_patterns(clusters);
  put(out,
      "<table class=\"clusters\">\n<tr><th>cluster</th><th>profile</th><th "
      "class=\"num\">rating</th>"
      "<th class=\"num\">buildings</th><th class=\"num\">{}</th>"
      "<th>{}</th><th class=\"num\">silhouette</th><th>representative</th></tr>\n",
      daily ? "mean kWh a day" : "mean annual kWh", daily ? "peak hour" : "peak month");
  for (const auto& cl : clusters) {
    // For monthly input the pair stays at 0.0 and an empty string, and neither is read below.
    // Inside the loop the name peak_hour means this string and hides the function that day_figures
    // calls.
    const auto [day_kwh, peak_hour] = daily ? day_figures(cl) : std::pair<double, std::string>();
    put(out,
        "<tr><td>{}</td><td>{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
        "<td class=\"num\">{}</td><td>{}</td><td class=\"num\">{}</td><td>{}</td></tr>\n",
        escape_html(cl.name), escape_html(cl.label), cl.rating, grouped(cl.size),
        grouped(daily ? day_kwh : cl.mean_annual_kwh, 1),
        escape_html(daily ? peak_hour : month_word(cl.peak_month)),
        optional_fixed(cl.silhouette_mean, 4), escape_html(cl.representative));
  }
  out += "</table>\n</section>\n";
}

// The months of the members' share chart that fewer than all members of a cluster have.
void partial_months_note(std::string& out, const std::vector<ClusterReport>& clusters) {
  // Nothing is written for daily clusters, nor when no cluster has monthly shares, because the
  // sentence below would then describe a chart without data.
  if (has_day_patterns(clusters) || std::ranges::none_of(clusters, [](const ClusterReport& c) {
        return !c.monthly_share.empty();
      }))
    return;
  std::vector<std::string> partial;
  // A month is listed when fewer members have it than the cluster holds: 8 of 10 members is
  // listed, 10 of 10 is not. The name is escaped here because fmt::join later inserts the entries
  // as they are.
  for (const ClusterReport& cluster : clusters)
    for (const ClusterReport::MonthShare& month : cluster.monthly_share)
      if (month.members_with < cluster.member_count)
        partial.push_back(fmt::format("{} {} ({} of {} members)", escape_html(cluster.name),
                                      month_word(month.month), grouped(month.members_with),
                                      grouped(cluster.member_count)));
  // The paragraph is left open in mid-sentence; each of the two endings below completes the
  // sentence and closes the tag.
  out +=
      "<p class=\"note partial-months\">The share chart averages each member's months over its "
      "own mean month, over the members that have the month";
  if (partial.empty()) {
    out += "; every member has every month shown.</p>\n";
    return;
  }
  put(out, "; a starred month is one that some members lack: {}.</p>\n", fmt::join(partial, ", "));
}

// The section id, heading and introduction depend on whether the clusters hold day patterns; the
// legend and charts that follow are requested by the same calls in both cases, with the chart
// functions receiving the clusters themselves.
void monthly_section(std::string& out, const std::vector<ClusterReport>& clusters) {
  if (has_day_patterns(clusters)) {
    out += "<section id=\"hourly\">\n<h2>Hour-of-day pattern</h2>\n";
    out +=
        "<p class=\"note\">Mean consumption of a building in each cluster per hour of the day, "
        "and each member's hours over its own mean hour, averaged; the large marker, in both "
        "charts and in the clusters table, is the cluster's peak hour: the highest of those "
        "averaged shares, the shape the clustering compared.</p>\n";
  } else {
    out += "<section id=\"monthly\">\n<h2>Monthly pattern</h2>\n";
    out +=
        "<p class=\"note\">Mean consumption of a building in each cluster per month; the large "
        "marker is the cluster's peak month.</p>\n";
  }
  // The legend precedes the charts and serves them all, including the small ones further down.
  legend(out, clusters);
  out += "<div class=\"charts\">\n";
  out += pattern_kwh_chart(clusters);
  out += pattern_share_chart(clusters);
  out += "</div>\n";
  partial_months_note(out, clusters);
  // With a single cluster the chart above already has that cluster's own scale, so a second one
  // would only repeat it.
  if (clusters.size() > 1) {
    out +=
        "<h3>Each cluster on its own scale</h3>\n<p class=\"note\">A large cluster flattens "
        "the small ones in the chart above; here each has its own kWh axis.</p>\n";
    out += "<div class=\"charts\">\n";
    out += pattern_kwh_small_charts(clusters);
    out += "</div>\n";
  }
  out += "</section>\n";
}

void typical_days_section(std::string& out, const std::vector<ClusterReport>& clusters) {
  // The whole section, heading included, is dropped when there are no typical days.
  if (!has_typical_days(clusters)) return;
  out += "<section id=\"typical-days\">\n<h2>Typical days</h2>\n";
  out +=
      "<p class=\"note\">Each cluster's typical days: per season and day type, the mean over "
      "its members of every hour over the member's own mean hour (1.0 = an average hour). A "
      "colour per season; weekends and holidays dashed.</p>\n";
  // This section has its own legend because its colours stand for seasons, not for clusters as in
  // legend().
  out += typical_days_legend(clusters);
  out += "<div class=\"charts\">\n";
  out += typical_days_charts(clusters);
  out += "</div>\n</section>\n";
}

// Both charts are requested even for an empty cluster list; there is no early return here as there
// is in cluster_table.
void sizes_section(std::string& out, const std::vector<ClusterReport>& clusters) {
  out += "<section id=\"sizes\">\n<h2>Cluster sizes and silhouette</h2>\n";
  out +=
      "<p class=\"note\">The silhouette whisker spans the cluster's smallest to largest "
      "value; the box holds its middle half, the thick line is the median.</p>\n";
  out += "<div class=\"charts\">\n";
  out += cluster_size_chart(clusters);
  out += cluster_silhouette_chart(clusters);
  out += "</div>\n</section>\n";
}

void scatter_section(std::string& out, const ReportInput& in) {
  out += "<section id=\"scatter\">\n<h2>Buildings by cluster</h2>\n";
  legend(out, in.clusters_detail);
  out += scatter_chart(in);
  // The remark about names appears only if at least one point carries a name; otherwise it would
  // explain labels that are not there.
  if (std::ranges::any_of(in.scatter, [](const ScatterPoint& p) { return !p.name.empty(); }))
    out +=
        "<p class=\"note names\">The names are those of odd buildings (listed below); a name "
        "that would cover another is left off.</p>\n";
  // Fewer points than buildings means that the chart shows a sample: 2000 points for 50000
  // buildings adds the note, equal counts do not.
  if (in.scatter.size() < in.scatter_total) {
    put(out, "<p class=\"note sample\">a seeded sample of {} of {} buildings</p>\n",
        grouped(static_cast<std::uint64_t>(in.scatter.size())), grouped(in.scatter_total));
  }
  out += "</section>\n";
}

// Draws the chart for the "size" profile only, since r needs ratings with a meaningful order. The
// other branch explains the absence and closes the section itself.
void correlation_section(std::string& out, const ReportInput& in) {
  out += "<section id=\"correlations\">\n<h2>Correlation with the rating</h2>\n";
  if (in.profile != "size") {
    // Shapes have no order: the ratings of a shape profile's clusters are numbers, and an r
    // against numbers measures nothing about the groups.
    out +=
        "<p class=\"note no-correlation\">Not drawn for this profile: its clusters group the "
        "buildings by the shape of their use, each over its own mean, and shapes have no order, "
        "so the ratings only number the clusters; a correlation of a column with those numbers "
        "would say nothing about why the buildings are grouped. The pattern charts above show "
        "what sets each cluster apart.</p>\n</section>\n";
    return;
  }
  out +=
      "<p class=\"note\">How strongly each input column rises or falls with the cluster rating "
      "(Pearson r over the buildings); it describes the order of the ratings, not why a "
      "building is in its cluster.</p>\n";
  out += correlation_chart(in.correlations);
  out += "</section>\n";
}

// Writes the two charts in any case, and the table with its closing remarks only if the sweep has
// rows. A sweep without results therefore still gets its heading.
void sweep_section(std::string& out, const ReportInput& in) {
  out += "<section id=\"sweep\">\n<h2>Choosing k</h2>\n<div class=\"charts\">\n";
  out += sweep_silhouette_chart(in.sweep, in.recommended_k);
  out += sweep_objective_chart(in.sweep, in.recommended_k);
  out += "</div>\n";
  if (!in.sweep.empty()) {
    out +=
        "<table class=\"sweep\">\n<tr><th class=\"num\">k</th><th class=\"num\">silhouette</th>"
        "<th class=\"num\">objective</th><th class=\"num\">smallest cluster</th>"
        "<th class=\"num\">largest cluster</th>";
    // The extra headings come from in.sweep_indices, and the cells of each row below loop over the
    // same list, which keeps the two in step.
    for (const SweepIndexColumn& index : in.sweep_indices)
      put(out, "<th class=\"num\">{}</th>", escape_html(index.title));
    out += "</tr>\n";
    for (const auto& row : in.sweep) {
      // Comparing the optional with row.k is false when it is empty, so without a recommendation
      // no row is highlighted.
      put(out,
          "<tr{}><td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
          "<td class=\"num\">{}</td><td class=\"num\">{}</td>",
          in.recommended_k == row.k ? " class=\"recommended\"" : "", row.k,
          optional_fixed(row.silhouette, 4), grouped(row.objective, 4), grouped(row.smallest),
          grouped(row.largest));
      // A row may hold fewer indices than there are columns. The bound is tested before the
      // element is read, so with three columns and two values the third cell reads "n/a" and the
      // row keeps its full width.
      for (std::size_t i = 0; i < in.sweep_indices.size(); ++i)
        put(out, "<td class=\"num\">{}</td>",
            optional_fixed(i < row.indices.size() ? row.indices[i] : std::nullopt,
                           in.sweep_indices[i].decimals));
      out += "</tr>\n";
    }
    out += "</table>\n";
    if (!in.sweep_indices_note.empty())
      put(out, "<p class=\"note\">{}</p>\n", escape_html(in.sweep_indices_note));
    // Three outcomes: a recommended k together with an agreement text gives the first sentence, no
    // recommended k but a stated reason gives the warning, and any other combination prints
    // nothing. An empty in.sweep_choice in the first case is worded as "highest silhouette".
    if (in.recommended_k && !in.sweep_agreement.empty())
      put(out, "<p class=\"k-choice\">Recommended k = {} ({}; {}).</p>\n", *in.recommended_k,
          in.sweep_choice.empty() ? std::string("highest silhouette")
                                  : escape_html(in.sweep_choice),
          escape_html(in.sweep_agreement));
    else if (!in.recommended_k && !in.sweep_choice.empty())
      put(out,
          "<p class=\"k-choice\">No k is recommended ({}). The clusters shown are those of the "
          "highest silhouette{}, which changed between bootstrap resamples: read them as a "
          "sketch, not as groups.</p>\n",
          escape_html(in.sweep_choice),
          in.described_k ? fmt::format(", k = {}", *in.described_k) : std::string());
  }
  out += "</section>\n";
}

// Prints in.moves as a grid in which entry [i][j] counts the buildings that went from cluster i of
// the older file to cluster j of this one; 5 at [2][0] means five buildings went from 2 to 0.
void moves_section(std::string& out, const ReportInput& in) {
  out += "<section id=\"moves\">\n<h2>Moves between the files</h2>\n";
  put(out,
      "<p class=\"note\">{} buildings are in both {} and this file; {} changed cluster. Rows: "
      "the cluster in the older file; columns: the cluster in this one.</p>\n",
      grouped(in.shared), escape_html(in.moves_from), grouped(in.moved));
  out += "<table class=\"moves\">\n<tr><th>old \\ new</th>";
  // The number of headings is the number of matrix rows, so the matrix has to be square for cells
  // and headings to line up. Rows and columns share in.move_labels, which needs an entry for each
  // index.
  for (std::size_t j = 0; j < in.moves.size(); ++j)
    put(out, "<th class=\"num\">{} {}</th>", j, escape_html(in.move_labels[j]));
  out += "</tr>\n";
  for (std::size_t i = 0; i < in.moves.size(); ++i) {
    put(out, "<tr><th>{} {}</th>", i, escape_html(in.move_labels[i]));
    for (std::size_t j = 0; j < in.moves[i].size(); ++j)
      put(out, "<td class=\"num\">{}</td>", grouped(in.moves[i][j]));
    out += "</tr>\n";
  }
  out += "</table>\n</section>\n";
}

// The cells of one building without the surrounding row, so that the odd table and the members
// tables can put their own columns around them. Their number and order must match fit_header: four
// fixed cells, then one per attribute.
std::string fit_cells(const BuildingFit& b) {
  // The number of months is added only next to an annual figure, as in "950 (9 months)"; without a
  // figure the cell is just "n/a".
  std::string cells = fmt::format(
      "<td class=\"num\">{}</td><td class=\"num\">{}</td><td class=\"num\">{}</td>"
      "<td class=\"num\">{}</td>",
      b.annual_kwh
          ? grouped(*b.annual_kwh, 0) +
                (b.annual_months ? fmt::format(" ({} months)", *b.annual_months) : std::string())
          : "n/a",
      optional_fixed(b.winter_summer_ratio, 2), optional_fixed(b.silhouette, 3), b.filled_months);
  // Attributes are matched to their headings by position alone, so b.attributes has to follow the
  // order and length of in.attribute_names.
  for (const std::string& attribute : b.attributes)
    cells += "<td>" + escape_html(attribute) + "</td>";
  return cells;
}

// Four headings in the order in which fit_cells writes its fixed cells; a change to one needs the
// same change in the other.
constexpr std::string_view kFitHeader =
    "<th class=\"num\">annual kWh</th><th class=\"num\">winter/summer</th>"
    "<th class=\"num\">silhouette</th><th class=\"num\">filled months</th>";

// The header of a table of building fits, with the attributes the run joined to them.
std::string fit_header(const ReportInput& in) {
  // Starts from the fixed headings and appends the attribute names, which are input text and
  // therefore escaped.
  std::string header(kFitHeader);
  for (const std::string& name : in.attribute_names) header += "<th>" + escape_html(name) + "</th>";
  return header;
}

// Lists in.odd_buildings as given, with the reason already worded in `why`; the criteria in the
// introduction are text only and are not applied here, so they have to be kept in line with the
// code that fills the list.
void odd_section(std::string& out, const ReportInput& in) {
  out += "<section id=\"odd\">\n<h2>Odd buildings</h2>\n";
  out +=
      "<p class=\"note\">Buildings that fit their cluster poorly (negative silhouette), that "
      "form a cluster of at most 2 % of the buildings (or at most 2), or whose months were "
      "partly filled with the column mean.</p>\n";
  if (in.odd_buildings.empty()) {
    out += "<p class=\"note\">none</p>\n</section>\n";
    return;
  }
  put(out, "<table class=\"odd\">\n<tr><th>building</th><th>cluster</th>{}<th>why</th></tr>\n",
      fit_header(in));
  for (const BuildingFit& b : in.odd_buildings) {
    // Built as plain text and escaped once, when the row is written. Escaping the label here as
    // well would turn "&" into "&amp;amp;".
    std::string cluster = fmt::format("cluster_{}", b.rating);
    // Looks up the label by rating and relies on ratings being unique: two labelled clusters with
    // the same rating would both add theirs. Without a match the name stands alone, for example
    // "cluster_3".
    for (const auto& cl : in.clusters_detail)
      if (cl.rating == b.rating && !cl.label.empty()) cluster += " (" + cl.label + ")";
    put(out, "<tr><td>{}</td><td>{}</td>{}<td>{}</td></tr>\n", escape_html(b.id),
        escape_html(cluster), fit_cells(b), escape_html(b.why));
  }
  out += "</table>\n</section>\n";
}

// Each cluster is shown in one of three ways: a table with fit figures if cl.members is filled,
// else a plain grid of cl.first_members, else "no members". The heading gives the full member
// count even when the list below it is shorter.
void members_section(std::string& out, const ReportInput& in) {
  const std::vector<ClusterReport>& clusters = in.clusters_detail;
  constexpr std::size_t kColumns = 5;
  out += "<section id=\"members\">\n<h2>Members</h2>\n";
  // No early return is needed here: the loop has nothing to run over, and the section is closed at
  // the end as usual.
  if (clusters.empty()) out += "<p class=\"note\">No cluster was formed.</p>\n";
  for (const auto& cl : clusters) {
    put(out, "<h3>{}{} (rating {}, {} buildings)</h3>\n", escape_html(cl.name),
        cl.label.empty() ? std::string() : ": " + escape_html(cl.label), cl.rating,
        grouped(cl.member_count));
    if (!cl.members.empty()) {
      put(out, "<table class=\"members fits\">\n<tr><th>building</th>{}</tr>\n", fit_header(in));
      for (const BuildingFit& b : cl.members)
        put(out, "<tr><td>{}</td>{}</tr>\n", escape_html(b.id), fit_cells(b));
      out += "</table>\n";
      // The comparison comes before the subtraction because the counts are unsigned: a difference
      // below zero would wrap round to a huge number.
      if (cl.member_count > cl.members.size())
        put(out, "<p class=\"note more\">and {} more (lowest fit first)</p>\n",
            grouped(cl.member_count - cl.members.size()));
      continue;
    }
    if (cl.first_members.empty()) {
      out += "<p class=\"note\">no members</p>\n";
      continue;
    }
    out += "<table class=\"members\">\n";
    // Five names to a row: 12 names give rows of 5, 5 and 2. The std::min stops the last row at
    // the end of the list.
    for (std::size_t i = 0; i < cl.first_members.size(); i += kColumns) {
      out += "<tr>";
      for (std::size_t j = i; j < std::min(i + kColumns, cl.first_members.size()); ++j) {
        put(out, "<td>{}</td>", escape_html(cl.first_members[j]));
      }
      out += "</tr>\n";
    }
    out += "</table>\n";
    const std::uint64_t shown = cl.first_members.size();
    if (cl.member_count > shown) {
      put(out, "<p class=\"note more\">and {} more</p>\n", grouped(cl.member_count - shown));
    }
  }
  out += "</section>\n";
}

}  // namespace

// Assembles the page in one string. Each section function appends a complete section and closes it
// on every path, so sections can be reordered or left out here without unbalancing the markup.
std::string render_html_report(const ReportInput& in) {
  std::string out;
  // A starting size that saves reallocations, with 64 bytes allowed for each scatter point; the
  // string still grows beyond it if needed.
  out.reserve(64 * 1024 + in.scatter.size() * 64);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
  put(out, "<title>Energy-profile clusters: {}</title>\n", escape_html(in.input_name));
  // The style sheet is passed as an argument, not as part of the format string, because fmt would
  // read its braces as replacement fields.
  put(out, "<style>{}</style>\n</head>\n<body>\n", kStyle);
  put(out, "<header>\n<h1>Energy-profile clusters</h1>\n<p class=\"subtitle\">{}</p>\n</header>\n",
      escape_html(in.input_name));
  run_section(out, in);
  // A sweep that stopped short of one clustering has no clusters to describe.
  const bool has_clustering = !(in.command == "sweep" && in.clusters_detail.empty());
  if (has_clustering) {
    cluster_table(out, in.clusters_detail);
    monthly_section(out, in.clusters_detail);
    typical_days_section(out, in.clusters_detail);
    sizes_section(out, in.clusters_detail);
    scatter_section(out, in);
    // A sweep leaves out the odd buildings even when it describes a clustering; the members
    // section further down still appears.
    if (in.command != "sweep") odd_section(out, in);
  }
  // Sweep rows are shown whichever command supplied them, while the sweep command gets the section
  // even without rows.
  if (in.command == "sweep" || !in.sweep.empty()) sweep_section(out, in);
  // Only input that carries a move matrix gets this section.
  if (!in.moves.empty()) moves_section(out, in);
  if (has_clustering) members_section(out, in);
  if (has_clustering) correlation_section(out, in);
  out += "<footer>Written by tuq_cli.</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace tuq::report
