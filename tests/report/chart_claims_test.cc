// What the report's charts and tables claim agrees with the figures they draw: one peak for the
// table and the charts, a shape chart without dips no member has, names that can be read, and no
// chart that only plots a number against cluster numbers.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "report/html_report.h"
#include "report/svg_chart.h"
#include "report_fixture.h"
#include "xml_check.h"

namespace tuq::report {
namespace {

using testing::cluster_run;
using testing::daily_run;
using testing::sweep_run;
using testing::xml_error;

std::map<std::string, std::string> charts_of(const std::string& html) {
  std::map<std::string, std::string> charts;
  const std::string open = "<svg class=\"chart\" data-chart=\"";
  for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    const auto name_at = at + open.size();
    const std::string name = html.substr(name_at, html.find('"', name_at) - name_at);
    charts[name] = html.substr(at, html.find("</svg>", at) - at);
  }
  return charts;
}

// The text of every element of `markup` matching `pattern`'s first group.
std::vector<std::string> all_of(const std::string& markup, const std::string& pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(markup.begin(), markup.end(), re);
       it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

TEST(ChartClaims, CorrelationChartOnlyWhereRatingsHaveAnOrder) {
  ReportInput shape = cluster_run();
  shape.profile = "shape";
  for (const ReportInput& in : {shape, daily_run()}) {
    SCOPED_TRACE(in.profile);
    const std::string html = render_html_report(in);
    EXPECT_EQ(xml_error(html), std::nullopt);
    EXPECT_FALSE(charts_of(html).contains("correlations"));
    EXPECT_NE(html.find("<p class=\"note no-correlation\">Not drawn for this profile"),
              std::string::npos);
  }
  const std::string size = render_html_report(cluster_run());
  EXPECT_TRUE(charts_of(size).contains("correlations"));
  EXPECT_EQ(size.find("no-correlation"), std::string::npos);
}

TEST(ChartClaims, ScatterNamesNeitherOverlapNorLeaveTheChart) {
  ReportInput in = cluster_run();
  // Thirty long names on points crowded together at the right edge and in one spot.
  for (int i = 0; i < 30; ++i)
    in.scatter.push_back({i < 15 ? 3.0 : 0.5, i < 15 ? 2.0 - 0.01 * i : 0.0, 1,
                          fmt::format("building-with-a-long-name-{:02}", i)});
  const std::string svg = charts_of(render_html_report(in)).at("scatter");
  const double width = std::stod(all_of(svg, R"re(width="([0-9.]+)")re").front());
  const std::regex label(
      R"re(<text class="point-label" x="([0-9.-]+)" y="([0-9.-]+)"( text-anchor="end")?>([^<]*)</text>)re");
  struct Box {
    double left, top, right, bottom;
  };
  std::vector<Box> boxes;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it) {
    const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
    const double w = kLabelCharWidth * static_cast<double>((*it)[4].length());
    const bool end = (*it)[3].matched;
    boxes.push_back({end ? x - w : x, y - kLabelHeight + 2, end ? x : x + w, y + 2});
  }
  ASSERT_GE(boxes.size(), 10u);  // room for many of them, even crowded
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_GE(boxes[i].left, 0.0) << i;
    EXPECT_LE(boxes[i].right, width) << i;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(boxes[i].left < boxes[j].right && boxes[j].left < boxes[i].right &&
                   boxes[i].top < boxes[j].bottom && boxes[j].top < boxes[i].bottom)
          << i << " overlaps " << j;
  }
}

TEST(ChartClaims, PeakHourOfTheTableIsTheOneTheChartsMark) {
  ReportInput in = daily_run();
  // A few large members make the cluster's kWh peak in the morning while its members' own
  // shares peak in the evening (19:00 in the fixture).
  auto& kwh = in.clusters_detail[1].hourly_kwh;
  kwh[8].second = 100.0;
  const std::string html = render_html_report(in);
  EXPECT_EQ(all_of(html, R"re(<tr><td>cluster_2</td>.*?<td>([0-9]{2}:00)</td>)re"),
            std::vector<std::string>{"19:00"});
  const auto charts = charts_of(html);
  for (const char* chart : {"hourly-kwh", "hourly-share", "hourly-kwh-2"}) {
    SCOPED_TRACE(chart);
    EXPECT_NE(charts.at(chart).find("cluster_2 peak: 19:00"), std::string::npos);
    EXPECT_EQ(charts.at(chart).find("cluster_2 peak: 08:00"), std::string::npos);
  }
}

TEST(ChartClaims, ShapeChartAveragesMemberSharesAndStarsMonthsSomeMembersLack) {
  ReportInput in = cluster_run();
  in.profile = "shape";
  // Every member of cluster_1 spreads its year evenly; three of its 57 lack February, which
  // drags the cluster's kWh mean of February down (the fixture's kWh curve) but no share.
  for (ClusterReport& cluster : in.clusters_detail)
    for (int m = 1; m <= 12; ++m)
      cluster.monthly_share.push_back(
          {m, 1.0,
           cluster.rating == 1 && m == 2 ? cluster.member_count - 3 : cluster.member_count});
  const std::string html = render_html_report(in);
  EXPECT_EQ(xml_error(html), std::nullopt);
  const std::string svg = charts_of(html).at("monthly-share");
  // One y for every point of cluster_1's line: no dip.
  const auto begin = svg.find("data-series=\"cluster_1\"");
  const std::string series = svg.substr(begin, svg.find("</g>", begin) - begin);
  const auto points = all_of(series, R"re(points="([^"]*)")re");
  ASSERT_EQ(points.size(), 1u);
  const auto ys = all_of(points[0], R"re(,([0-9.]+))re");
  ASSERT_EQ(ys.size(), 12u);
  for (const std::string& y : ys) EXPECT_EQ(y, ys.front());
  EXPECT_NE(svg.find(">Feb*</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Jan</text>"), std::string::npos);
  EXPECT_NE(html.find("cluster_1 Feb (54 of 57 members)"), std::string::npos);
}

TEST(ChartClaims, SweepSaysHowItChoseItsKOrThatNoneIsStable) {
  ReportInput chosen = sweep_run();
  chosen.profile = "shape";
  chosen.sweep_agreement = "agrees: lowest Davies-Bouldin";
  chosen.sweep_choice = "highest silhouette among the k with stability >= 0.9";
  EXPECT_NE(render_html_report(chosen).find(
                "Recommended k = 4 (highest silhouette among the k with stability &gt;= 0.9; "
                "agrees: lowest Davies-Bouldin)."),
            std::string::npos);

  ReportInput none = chosen;
  none.recommended_k.reset();
  none.described_k = 3;
  none.sweep_choice = "no stable k: no k reached stability 0.9";
  const std::string html = render_html_report(none);
  EXPECT_NE(html.find("No k is recommended (no stable k: no k reached stability 0.9). The "
                      "clusters shown are those of the highest silhouette, k = 3"),
            std::string::npos);
  EXPECT_EQ(html.find("class=\"recommended\""), std::string::npos);
}

}  // namespace
}  // namespace tuq::report
