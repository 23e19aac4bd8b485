/*
 * Turns clusters, sweep rows, scatter points and correlations into SVG text, one chart per call,
 * each drawn on an SvgChart and returned by its finish(). For the pattern charts, a cluster's
 * pairs of period and number first become a vector with one slot per band, 12 months or 24 hours,
 * where an empty slot is a missing value. Those vectors, a peak band per cluster and a PeriodAxis
 * then go to period_lines, which draws them. One cluster with hourly kWh is enough to switch the
 * pattern charts from months to hours. The functions keep no state between calls except two
 * constant axes built on first use.
 */
#include "report/report_charts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "core/number_text.h"
#include "report/month_words.h"
#include "report/svg_chart.h"

namespace tuq::report {
namespace {

// Values over the bands of a period axis (the months, or the hours of the day); a missing
// value is absent.
using PeriodValues = std::vector<std::optional<double>>;

// The bands of a period axis, and how a peak at each band is named in a tooltip.
struct PeriodAxis {
  // Both lists are indexed by band, so they must have the same length as each other and as the
  // PeriodValues drawn on them.
  std::vector<std::string> names;
  std::vector<std::string> peak_names;
  std::string title;
};

// The band of month 1-12; none for any other number.
std::optional<std::size_t> month_index(std::optional<int> month) {
  // The range is checked before the subtraction, so the result can index a 12-slot vector
  // directly: 1 gives 0, 12 gives 11, and 0 or 13 give none.
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  return static_cast<std::size_t>(*month - 1);
}

const PeriodAxis& month_axis() {
  // Built once, on the first call, and then shared; a caller that wants other band names must
  // change a copy, as member_share_chart does.
  static const PeriodAxis axis = [] {
    PeriodAxis months{{}, {}, "month"};
    for (int m = 1; m <= 12; ++m) months.names.push_back(month_word(m));
    months.peak_names = months.names;
    return months;
  }();
  return axis;
}

const PeriodAxis& hour_axis() {
  static const PeriodAxis axis = [] {
    PeriodAxis hours{{}, {}, "hour of the day"};
    for (int h = 0; h < 24; ++h) {
      // Two digits on the axis and a clock time in the tooltip: hour 7 is "07" below the chart and
      // "07:00" at a peak.
      hours.names.push_back(fmt::format("{:02}", h));
      hours.peak_names.push_back(fmt::format("{:02}:00", h));
    }
    return hours;
  }();
  return axis;
}

// The cluster's months in calendar order; other numbers and non-finite values are dropped.
PeriodValues month_values(const ClusterReport& cluster) {
  // Twelve empty slots, so a month that is never filled stays missing and is not read as zero. If
  // a month is listed twice, its last finite value stays.
  PeriodValues values(12);
  for (const auto& [month, value] : cluster.monthly_kwh) {
    const auto index = month_index(month);
    if (index && std::isfinite(value)) values[*index] = value;
  }
  return values;
}

// The cluster's hours 0..23 of `hours` in order; other hours and non-finite values are dropped.
PeriodValues hour_values(const std::vector<std::pair<int, double>>& hours) {
  // Sized from the axis, so bands and names cannot get out of step; the bounds check below uses
  // the same size.
  PeriodValues values(hour_axis().names.size());
  for (const auto& [hour, value] : hours)
    if (hour >= 0 && static_cast<std::size_t>(hour) < values.size() && std::isfinite(value))
      values[static_cast<std::size_t>(hour)] = value;
  return values;
}

// The highest value's band, the earliest of equal highs.
std::optional<std::size_t> highest(const PeriodValues& values) {
  // The strict comparison keeps the first of equal highs: for 3, 5, 5 the result is band 1.
  // Missing slots are skipped, and with no value at all there is no peak.
  std::optional<std::size_t> peak;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] && (!peak || *values[i] > *values[*peak])) peak = i;
  return peak;
}

// The band the cluster's day peaks at: of its members' shares, else of its kWh.
std::optional<std::size_t> peak_hour_band(const ClusterReport& cluster) {
  // The choice goes by whether hourly_share has entries, not by whether they are usable: shares
  // that are all dropped give no peak rather than one taken from kWh.
  return highest(
      hour_values(cluster.hourly_share.empty() ? cluster.hourly_kwh : cluster.hourly_share));
}

bool is_daily(const std::vector<ClusterReport>& clusters) {
  // Decided over the whole list so that the clusters share one kind of axis. An empty list counts
  // as monthly.
  return std::ranges::any_of(clusters,
                             [](const ClusterReport& c) { return !c.hourly_kwh.empty(); });
}

std::vector<std::string> rating_names(const std::vector<ClusterReport>& clusters) {
  // In list order, because the bar charts place cluster i at band i whatever its rating is.
  std::vector<std::string> names;
  for (const auto& cluster : clusters) names.push_back(fmt::format("{}", cluster.rating));
  return names;
}

// Smallest and largest of the values seen, with the range kept over several calls.
struct Extent {
  // The infinities are the wrong way round on purpose: the first finite value replaces both ends,
  // and until then lo > hi marks the extent as empty.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void add(double v) {
    // A NaN or an infinity would leave the axis without a usable range, so it does not count as
    // seen.
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  void add(const std::optional<double>& v) {
    if (v) add(*v);
  }
  bool empty() const { return lo > hi; }
};

// One line per cluster over the bands of `axis`, the cluster's peak (`peaks`) marked.
std::string period_lines(std::string_view chart, std::string_view title, std::string_view unit,
                         const PeriodAxis& axis, const std::vector<ClusterReport>& clusters,
                         const std::vector<std::optional<PeriodValues>>& values,
                         const std::vector<std::optional<std::size_t>>& peaks,
                         std::string_view empty_note, ChartSize size = {}) {
  Extent extent;
  extent.add(0.0);  // kWh and shares both read from zero
  // Kept apart from the extent, which already holds the zero added above and so cannot tell
  // whether there was a value.
  bool any = false;
  for (const auto& bands : values) {
    if (!bands) continue;
    for (const auto& v : *bands) {
      extent.add(v);
      any = any || v.has_value();
    }
  }
  // Needs the extent complete, so the loop above goes over the clusters once before anything is
  // drawn.
  SvgChart svg(chart, title, Axis::bands(axis.names, axis.title),
               Axis::continuous(extent.lo, extent.hi, std::string(unit)), size);
  if (!any) {
    svg.note(empty_note);
    return svg.finish();
  }
  // `values` and `peaks` run parallel to `clusters` and are read at the same index, so callers
  // must push one entry per cluster, an empty one for a cluster that gets no line.
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    if (!values[c]) continue;
    const PeriodValues& bands = *values[c];
    // One point slot per band, left empty where the value is missing, so the position in the
    // vector still equals the band number that `highlight` refers to.
    std::vector<std::optional<Point>> points(bands.size());
    for (std::size_t i = 0; i < bands.size(); ++i) {
      if (bands[i]) points[i] = Point{static_cast<double>(i), *bands[i]};
    }
    const auto peak = peaks[c];
    // The peak comes from the caller and may name a band without a value here; it is then left
    // unmarked, since the label needs the value at that band.
    const bool marked = peak && *peak < bands.size() && bands[*peak];
    const std::string label =
        marked ? fmt::format("{} peak: {} ({} {})", clusters[c].name, axis.peak_names[*peak],
                             grouped(*bands[*peak], 2), unit)
               : std::string();
    svg.line({.name = clusters[c].name,
              .points = points,
              .look = rating_look(clusters[c].rating),
              .highlight = marked ? peak : std::nullopt,
              .highlight_label = label});
  }
  return svg.finish();
}

// The values of every cluster divided by its own mean over the bands it has; a cluster whose
// mean is zero has no shape and is left out.
std::vector<std::optional<PeriodValues>> shares_of(const std::vector<PeriodValues>& kwh) {
  std::vector<std::optional<PeriodValues>> values;
  // Taken by value because the division below works in place. Example: 100, 200, missing, 300 has
  // mean 600 / 3 = 200 and becomes 0.5, 1, missing, 1.5.
  for (PeriodValues bands : kwh) {
    double sum = 0.0;
    int count = 0;
    for (const auto& v : bands) {
      if (v) sum += *v, ++count;
    }
    // A cluster without any value gets mean 0 and takes the same way out as a true zero mean, so
    // nothing is divided by zero.
    const double mean = count > 0 ? sum / count : 0.0;
    if (mean == 0.0 || !std::isfinite(mean)) {
      // The empty entry holds the cluster's place, so later clusters still match their names,
      // colours and peaks.
      values.emplace_back();
      continue;
    }
    for (auto& v : bands) {
      if (v) *v /= mean;
    }
    values.emplace_back(std::move(bands));
  }
  return values;
}

std::string monthly_kwh_chart(const std::vector<ClusterReport>& clusters) {
  std::vector<std::optional<PeriodValues>> values;
  std::vector<std::optional<std::size_t>> peaks;
  for (const auto& cluster : clusters) {
    values.push_back(month_values(cluster));
    // The monthly peak is the one the cluster reports, not the highest value in the chart; for
    // hours it is worked out by peak_hour_band.
    peaks.push_back(month_index(cluster.peak_month));
  }
  return period_lines("monthly-kwh", "Monthly pattern in kWh", "kWh", month_axis(), clusters,
                      values, peaks, clusters.empty() ? "no clusters" : "no month values");
}

std::string hourly_kwh_chart(const std::vector<ClusterReport>& clusters) {
  std::vector<std::optional<PeriodValues>> values;
  std::vector<std::optional<std::size_t>> peaks;
  for (const auto& cluster : clusters) {
    values.push_back(hour_values(cluster.hourly_kwh));
    // The peak follows the members' shares when there are any, so the mark on this kWh line can
    // sit at another hour than the line's own high point.
    peaks.push_back(peak_hour_band(cluster));
  }
  return period_lines("hourly-kwh", "Hour-of-day pattern in kWh", "kWh", hour_axis(), clusters,
                      values, peaks, clusters.empty() ? "no clusters" : "no hour values");
}

std::string monthly_share_chart(const std::vector<ClusterReport>& clusters) {
  std::vector<PeriodValues> kwh;
  std::vector<std::optional<std::size_t>> peaks;
  for (const auto& cluster : clusters) {
    // Works from the cluster's kWh, so a month that some members lack shifts these shares;
    // pattern_share_chart comes here when no cluster has monthly_share entries.
    kwh.push_back(month_values(cluster));
    peaks.push_back(month_index(cluster.peak_month));
  }
  return period_lines("monthly-share", "Monthly pattern as a share of the mean month",
                      "share of mean month", month_axis(), clusters, shares_of(kwh), peaks,
                      clusters.empty() ? "no clusters" : "no cluster has a non-zero mean month");
}

// The members' own shares of the year, averaged: a member without a month leaves the others'
// shares of it as they are, where a mean of kWh would dip. A month some member lacks is starred.
std::string member_share_chart(const std::vector<ClusterReport>& clusters) {
  // A copy, because stars are added to the names. The peak names stay as they were, so a tooltip
  // still says "Mar" where the axis says "Mar*".
  PeriodAxis axis = month_axis();
  std::vector<std::optional<PeriodValues>> values;
  std::vector<std::optional<std::size_t>> peaks;
  for (const auto& cluster : clusters) {
    PeriodValues bands(12);
    for (const auto& month : cluster.monthly_share) {
      const auto index = month_index(month.month);
      if (!index || !std::isfinite(month.share)) continue;
      // Used as given, without shares_of: these values are already shares.
      bands[*index] = month.share;
      // The axis is shared by the clusters, so one cluster with 4 of 5 members in March stars
      // March for the chart. The ends_with test keeps a second such cluster from adding another
      // star.
      if (month.members_with < cluster.member_count && !axis.names[*index].ends_with('*'))
        axis.names[*index] += '*';
    }
    values.emplace_back(std::move(bands));
    peaks.push_back(month_index(cluster.peak_month));
  }
  return period_lines("monthly-share", "Monthly pattern as the members' share of their mean month",
                      "share of mean month", axis, clusters, values, peaks,
                      clusters.empty() ? "no clusters" : "no month values");
}

// The members' own shares, averaged: what the clustering compared, so that a large building
// does not set the shape of its cluster.
std::string hourly_share_chart(const std::vector<ClusterReport>& clusters) {
  std::vector<std::optional<PeriodValues>> values;
  std::vector<std::optional<std::size_t>> peaks;
  for (const auto& cluster : clusters) {
    // A cluster with hourly kWh but no hourly shares gets a vector of empty slots, so it adds no
    // values to this chart.
    values.push_back(hour_values(cluster.hourly_share));
    peaks.push_back(peak_hour_band(cluster));
  }
  return period_lines("hourly-share", "Hour-of-day pattern as a share of the mean hour",
                      "share of mean hour", hour_axis(), clusters, values, peaks,
                      clusters.empty() ? "no clusters" : "no hour values");
}

std::string sweep_line(std::string_view chart, std::string_view title, std::string_view unit,
                       const std::vector<SweepRow>& sweep, std::optional<std::uint64_t> recommended,
                       std::optional<double> (*value_of)(const SweepRow&)) {
  // Each row is a band of its own, at its place in the sweep and not at its k: rows for k = 2, 4,
  // 8 stand evenly at 0, 1, 2. `value_of` picks the quantity to plot. Zero is not forced into the
  // range, so the axis spans the values themselves.
  std::vector<std::string> ks;
  std::vector<std::optional<Point>> points;
  std::optional<std::size_t> marked;
  Extent extent;
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    ks.push_back(fmt::format("{}", sweep[i].k));
    const auto value = value_of(sweep[i]);
    extent.add(value);
    // A missing or non-finite value still takes up a slot, so that points[i] stays the point of
    // row i.
    if (value && std::isfinite(*value))
      points.push_back(Point{static_cast<double>(i), *value});
    else
      points.emplace_back();
    // An unset recommendation equals no k, so nothing is marked; the same holds for a recommended
    // k that was not in the sweep.
    if (recommended == sweep[i].k) marked = i;
  }
  // With no finite value the extent still holds its infinities, which must not reach the axis.
  if (extent.empty()) extent.add(0.0);
  SvgChart svg(chart, title, Axis::bands(std::move(ks), "k (clusters)"),
               Axis::continuous(extent.lo, extent.hi, std::string(unit)));
  if (sweep.empty()) {
    svg.note("no k was tried");
    return svg.finish();
  }
  if (marked)
    svg.x_reference(static_cast<double>(*marked), fmt::format("recommended k = {}", *recommended));
  // `marked` is set only by a match with `recommended`, so reading *recommended is valid here. The
  // reference line is drawn even if the marked row has no value; the highlight needs the point.
  const std::string label = marked ? fmt::format("recommended k = {}", *recommended) : "";
  svg.line({.name = unit,
            .points = points,
            .look = series_look(0),
            .highlight = marked && points[*marked] ? marked : std::nullopt,
            .highlight_label = label,
            .mark_every_point = true});
  return svg.finish();
}

}  // namespace

std::string pattern_kwh_chart(const std::vector<ClusterReport>& clusters) {
  return is_daily(clusters) ? hourly_kwh_chart(clusters) : monthly_kwh_chart(clusters);
}

std::string pattern_share_chart(const std::vector<ClusterReport>& clusters) {
  // Hours come first, then the members' own monthly shares if at least one cluster has them, and
  // last the shares worked out from the clusters' kWh.
  if (is_daily(clusters)) return hourly_share_chart(clusters);
  const bool member_shares = std::ranges::any_of(
      clusters, [](const ClusterReport& c) { return !c.monthly_share.empty(); });
  return member_shares ? member_share_chart(clusters) : monthly_share_chart(clusters);
}

std::optional<std::string> peak_hour(const ClusterReport& cluster) {
  // Uses the same band as the hourly charts, so the text returned here agrees with their marks:
  // band 7 gives "07:00".
  const auto band = peak_hour_band(cluster);
  if (!band) return std::nullopt;
  return hour_axis().peak_names[*band];
}

std::string pattern_kwh_small_charts(const std::vector<ClusterReport>& clusters) {
  // Asked of the full list and not of each cluster, so the small charts have the same bands; in a
  // daily report a cluster without hours shows its note instead of a monthly line.
  const bool daily = is_daily(clusters);
  std::string out;
  for (const ClusterReport& cluster : clusters) {
    // period_lines takes lists, so each cluster is passed as a list of one. The value axis is
    // therefore fitted to this cluster alone, and heights do not compare between the small charts.
    const std::vector<ClusterReport> one{cluster};
    const std::string title =
        cluster.label.empty() ? cluster.name : cluster.name + ": " + cluster.label;
    PeriodValues values = daily ? hour_values(cluster.hourly_kwh) : month_values(cluster);
    const auto peak = daily ? peak_hour_band(cluster) : month_index(cluster.peak_month);
    // The rating goes into the chart's name to tell the small charts on one page apart, as in
    // "monthly-kwh-3".
    out += period_lines(fmt::format("{}-kwh-{}", daily ? "hourly" : "monthly", cluster.rating),
                        title, "kWh", daily ? hour_axis() : month_axis(), one, {std::move(values)},
                        {peak}, daily ? "no hour values" : "no month values",
                        ChartSize{.width = 370, .height = 240});
  }
  return out;
}

bool has_day_patterns(const std::vector<ClusterReport>& clusters) { return is_daily(clusters); }

std::string cluster_size_chart(const std::vector<ClusterReport>& clusters) {
  // Starts at zero, so the axis has a defined range for an empty list too.
  double largest = 0.0;
  for (const auto& cluster : clusters)
    largest = std::max(largest, static_cast<double>(cluster.size));
  SvgChart svg("cluster-sizes", "Cluster sizes",
               Axis::bands(rating_names(clusters), "cluster rating"),
               Axis::continuous(0.0, largest, "buildings"));
  if (clusters.empty()) svg.note("no clusters");
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    svg.column(i, 0.0, static_cast<double>(clusters[i].size),
               rating_look(clusters[i].rating).colour,
               fmt::format("{}: {} buildings", clusters[i].name, grouped(clusters[i].size)));
  }
  return svg.finish();
}

std::string cluster_silhouette_chart(const std::vector<ClusterReport>& clusters) {
  Extent extent;
  // The mean columns start at zero, so zero has to be on the axis: values from 0.2 to 0.7 give 0
  // to 0.7, and values from -0.2 to 0.7 give -0.2 to 0.7.
  extent.add(0.0);
  bool any = false;
  for (const auto& cl : clusters) {
    for (const auto* v : {&cl.silhouette_mean, &cl.silhouette_min, &cl.silhouette_q1,
                          &cl.silhouette_median, &cl.silhouette_q3, &cl.silhouette_max}) {
      extent.add(*v);
      any = any || v->has_value();
    }
  }
  // Silhouettes live in [-1, 1]; the axis never claims more.
  const double lo = std::max(extent.lo, -1.0), hi = std::min(extent.hi, 1.0);
  SvgChart svg("cluster-silhouette", "Silhouette per cluster",
               Axis::bands(rating_names(clusters), "cluster rating"),
               Axis::continuous(lo, hi, "silhouette"));
  if (!any) svg.note(clusters.empty() ? "no clusters" : "no silhouette was computed");
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const auto& cl = clusters[i];
    // Column and whisker are drawn independently, so a cluster with a mean but no spread, or the
    // reverse, still shows what it has.
    if (cl.silhouette_mean) {
      svg.column(i, 0.0, *cl.silhouette_mean, rating_look(cl.rating).colour,
                 fmt::format("{}: mean silhouette {}", cl.name, fixed(*cl.silhouette_mean, 4)));
    }
    const Spread spread{cl.silhouette_min, cl.silhouette_q1, cl.silhouette_median, cl.silhouette_q3,
                        cl.silhouette_max};
    // One known figure is enough for a whisker; the tooltip writes "n/a" for the others.
    if (spread.min || spread.q1 || spread.median || spread.q3 || spread.max) {
      auto text = [](const std::optional<double>& v) { return v ? fixed(*v, 4) : "n/a"; };
      svg.whisker(
          i, spread,
          fmt::format("{}: min {}, q1 {}, median {}, q3 {}, max {}", cl.name, text(spread.min),
                      text(spread.q1), text(spread.median), text(spread.q3), text(spread.max)));
    }
  }
  return svg.finish();
}

std::string scatter_chart(const ReportInput& input) {
  Extent x, y;
  // An ordered map, so the series are drawn by rising rating whatever the order of the input
  // points, which helps keep the output the same from run to run.
  std::map<std::uint64_t, std::vector<Point>> by_rating;
  for (const auto& p : input.scatter) {
    // A point needs both coordinates; one bad coordinate drops it before it can affect either
    // axis.
    if (!std::isfinite(p.pc1) || !std::isfinite(p.pc2)) continue;
    x.add(p.pc1);
    y.add(p.pc2);
    by_rating[p.rating].push_back({p.pc1, p.pc2});
  }
  // Without points both axes collapse to zero, which is still a finite range for the empty chart
  // and its note.
  if (x.empty()) x.add(0.0), y.add(0.0);
  std::string x_title = "PC1 (standardised units)", y_title = "PC2 (standardised units)";
  std::string title = "Buildings on the first two principal components";
  // The picture plane is tested first and so wins over scatter_is_projection. If neither flag is
  // set, the axes are plain features and take their names from features_kept.
  if (input.scatter_is_picture_plane) {
    x_title = "first main direction of the shares";
    y_title = "second main direction of the shares";
    title =
        "Buildings on the two main directions of their shapes (a picture; the clustering "
        "compares every share)";
  } else if (!input.scatter_is_projection) {
    // The shape profiles cluster each building's shares of its own mean as they are.
    const bool shares = !input.profile.empty() && input.profile != "size";
    const std::string unit = shares ? " (share of the building's mean)" : " (z-score)";
    const auto& kept = input.features_kept;
    // The list may hold fewer than two names: with just "load" in it and z-scores, the axes read
    // "load (z-score)" and "second feature (z-score)".
    x_title = (kept.size() >= 1 ? kept[0] : std::string("first feature")) + unit;
    y_title = (kept.size() >= 2 ? kept[1] : std::string("second feature")) + unit;
    title = shares ? "Buildings on their first two shares"
                   : "Buildings on the first two standardised features";
  }
  SvgChart svg("scatter", title, Axis::continuous(x.lo, x.hi, x_title),
               Axis::continuous(y.lo, y.hi, y_title), ChartSize{.width = 760, .height = 520});
  if (by_rating.empty()) svg.note("no buildings to plot");
  for (const auto& [rating, points] : by_rating) {
    svg.scatter(fmt::format("cluster_{}", rating), points, rating_look(rating));
  }
  // Goes back to the input because the points grouped by rating no longer carry their names.
  std::vector<NamedPoint> named;
  for (const auto& p : input.scatter)
    if (!p.name.empty()) named.push_back({p.pc1, p.pc2, p.name});
  svg.point_labels(named);
  return svg.finish();
}

std::string correlation_chart(const std::vector<std::pair<std::string, double>>& correlations) {
  std::vector<std::string> names;
  double widest = 0.0, largest = 0.0;
  for (const auto& [name, r] : correlations) {
    names.push_back(name);
    // Measured in bytes, so a name with non-ASCII letters in UTF-8 counts as wider than it looks
    // and gets some extra room.
    widest = std::max(widest, static_cast<double>(name.size()));
    if (std::isfinite(r)) largest = std::max(largest, std::abs(r));
  }
  // Symmetric about 0 so that both sides compare; |r| never exceeds 1.
  largest = std::clamp(largest, 0.1, 1.0);
  // Height is counted for at least three rows, so a very short list still gets a usable chart: one
  // column gives 40 + 56 + 66 = 162, ten give 316.
  const double rows = static_cast<double>(std::max<std::size_t>(correlations.size(), 3));
  ChartSize size{.width = 760, .height = 40 + 56 + 22 * rows};
  // Room for the names beside the axis title; longer names are cut and keep a tooltip.
  size.left = std::clamp(6.5 * widest + 40, 110.0, 260.0);
  // The axes are swapped compared with the other charts: values run across and the bands run down.
  // `names` is moved from here on, so the loop below reads the names from `correlations`.
  SvgChart svg("correlations", "Correlation of each column with the rating",
               Axis::continuous(-largest, largest, "Pearson r with the rating"),
               Axis::bands(std::move(names), "column"), size);
  if (correlations.empty()) svg.note("no value columns to correlate");
  for (std::size_t i = 0; i < correlations.size(); ++i) {
    const auto& [name, r] = correlations[i];
    // Rows start at zero and run left or right by sign; an r of exactly zero takes the positive
    // colour.
    svg.row(i, 0.0, r, r < 0.0 ? kNegativeColour : kPositiveColour,
            fmt::format("{}: r = {}", name, fixed(r, 4)));
  }
  return svg.finish();
}

std::string sweep_silhouette_chart(const std::vector<SweepRow>& sweep,
                                   std::optional<std::uint64_t> recommended_k) {
  return sweep_line("sweep-silhouette", "Silhouette against k", "silhouette", sweep, recommended_k,
                    [](const SweepRow& row) { return row.silhouette; });
}

std::string sweep_objective_chart(const std::vector<SweepRow>& sweep,
                                  std::optional<std::uint64_t> recommended_k) {
  // The objective is wrapped in an optional to fit the selector type that sweep_line shares with
  // the silhouette chart; a non-finite objective still leaves an empty point there.
  return sweep_line("sweep-objective", "K-means objective against k", "objective", sweep,
                    recommended_k,
                    [](const SweepRow& row) { return std::optional<double>(row.objective); });
}

}  // namespace tuq::report
