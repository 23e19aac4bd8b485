/*
 * Turns the clusters' typical days into inline SVG line charts and a matching legend. One pass
 * over all clusters first finds the largest finite share, and each chart then takes that value as
 * the top of its y axis, which keeps the charts on one scale. Charts and legend both take a day's
 * look from its position in the cluster's list, so they agree only while the clusters list their
 * days in the same order.
 */
#include "report/typical_days_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "report/html_escape.h"
#include "report/svg_chart.h"

namespace tuq::report {
namespace {

// The look of typical day `index` of a run whose days alternate weekday, weekend within each
// season: the season picks the colour, the day type the dash.
SeriesLook day_look(std::size_t index) {
  SeriesLook look = series_look(index / 2);
  // Days 0 and 1 share a colour, solid then dashed; day 5 gets colour index 5 / 2 = 2 and the
  // dash.
  look.dash = index % 2 == 0 ? "" : "5 3";
  return look;
}

}  // namespace

bool has_typical_days(const std::vector<ClusterReport>& clusters) {
  return std::ranges::any_of(clusters,
                             [](const ClusterReport& c) { return !c.typical_days.empty(); });
}

std::string typical_days_charts(const std::vector<ClusterReport>& clusters) {
  // An infinite share must not count here, or it would become the top of every chart's axis.
  double highest = 0.0;
  for (const ClusterReport& cluster : clusters)
    for (const auto& day : cluster.typical_days)
      for (const double share : day.second)
        if (std::isfinite(share)) highest = std::max(highest, share);
  std::vector<std::string> hours;
  for (int h = 0; h < 24; ++h) hours.push_back(fmt::format("{:02}", h));
  std::string out;
  for (const ClusterReport& cluster : clusters) {
    if (cluster.typical_days.empty()) continue;
    const std::string title =
        cluster.label.empty() ? cluster.name : fmt::format("{} ({})", cluster.name, cluster.label);
    SvgChart svg(fmt::format("typical-days-{}", cluster.rating), title,
                 Axis::bands(hours, "hour of the day"),
                 Axis::continuous(0.0, highest, "share of the mean hour"),
                 ChartSize{420, 260, 64, 14, 36, 48});
    for (std::size_t d = 0; d < cluster.typical_days.size(); ++d) {
      const auto& [name, shares] = cluster.typical_days[d];
      // A share that is not finite leaves its slot empty, which breaks the line at that hour.
      std::vector<std::optional<Point>> points(shares.size());
      for (std::size_t h = 0; h < shares.size(); ++h)
        if (std::isfinite(shares[h])) points[h] = Point{static_cast<double>(h), shares[h]};
      svg.line(LineSeries{name, points, day_look(d), std::nullopt, {}, false});
    }
    out += svg.finish();
  }
  return out;
}

std::string typical_days_legend(const std::vector<ClusterReport>& clusters) {
  const auto first = std::ranges::find_if(
      clusters, [](const ClusterReport& c) { return !c.typical_days.empty(); });
  if (first == clusters.end()) return {};
  std::string out = "<ul class=\"legend\">\n";
  for (std::size_t d = 0; d < first->typical_days.size(); ++d) {
    const SeriesLook look = day_look(d);
    out += fmt::format("<li>{}{}</li>\n", legend_swatch(look),
                       escape_html(first->typical_days[d].first));
  }
  out += "</ul>\n";
  return out;
}

}  // namespace tuq::report
