/*
 * Renders the report from fixture inputs and checks the HTML as text, without a browser. The page
 * is cut into its SVG charts by name, and small text helpers then count marks, pick out opening
 * tags and read numbers from attributes. Two shared checks, one for a well-formed page without
 * outside references and one for readable charts, run on normal and degenerate inputs alike. The
 * other tests compare sections, marks, geometry and wording with figures from the fixture, so a
 * change to the fixture or to a class name in the markup has to be matched here.
 */
#include "report/html_report.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>

#include "report_fixture.h"
#include "xml_check.h"

namespace tuq::report {
namespace {

using testing::cluster_run;
using testing::sweep_run;
using testing::xml_error;

// The search resumes one character after the last hit, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// Every chart's markup by its data-chart name.
std::map<std::string, std::string> charts_of(const std::string& html) {
  std::map<std::string, std::string> charts;
  const std::string open = "<svg class=\"chart\" data-chart=\"";
  for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    const auto name_at = at + open.size();
    const std::string name = html.substr(name_at, html.find('"', name_at) - name_at);
    // The piece stops before the closing tag. A second chart of the same name would replace the
    // first, so the size of the map counts distinct names.
    charts[name] = html.substr(at, html.find("</svg>", at) - at);
  }
  return charts;
}

// The number in attribute `name` of `element`; NaN when it is absent.
double attribute(const std::string& element, const std::string& name) {
  // The leading space makes the whole name match: asking for "y" does not find "cy".
  const auto at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return std::nan("");
  // The 3 skips the space, the equals sign and the opening quote around the name. stod then stops
  // by itself at the closing quote.
  return std::stod(element.substr(at + name.size() + 3));
}

// The opening tags in `markup` that start with `start`.
std::vector<std::string> elements(const std::string& markup, const std::string& start) {
  std::vector<std::string> found;
  for (auto at = markup.find(start); at != std::string::npos; at = markup.find(start, at + 1)) {
    // Ends before the first '>', so the piece holds the tag's name and attributes but no content.
    found.push_back(markup.substr(at, markup.find('>', at) - at));
  }
  return found;
}

// True when an attribute value holds a word such as "nan" or "inf", as printed for a number
// that is not finite.
bool has_non_finite_attribute(const std::string& markup) {
  for (auto at = markup.find("=\""); at != std::string::npos; at = markup.find("=\"", at + 1)) {
    const auto end = markup.find('"', at + 2);
    std::string word;
    // The closing quote is included on purpose: it is not a letter, so it ends the last word and
    // has it compared. In points="1,nan" the word "nan" is only tested at that quote.
    for (std::size_t i = at + 2; i <= end; ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(markup[i])));
      if (std::isalpha(static_cast<unsigned char>(c))) {
        word += c;
        continue;
      }
      // Whole words are compared, so a value such as "finance" passes although it contains "nan".
      if (word == "nan" || word == "inf" || word == "infinity") return true;
      word.clear();
    }
  }
  return false;
}

void expect_self_contained(const std::string& html) {
  EXPECT_EQ(xml_error(html), std::nullopt);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  // These are plain substrings, so they also forbid such text in visible content. Even a namespace
  // declaration on an inline SVG would fail through "http"; HTML needs none there.
  for (const char* banned : {"<script", "http", "//", "url(", "src=", "href=", "@import"}) {
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  }
}

// Every chart has its title, both axis titles, tick labels, and no NaN or infinity.
void expect_readable_charts(const std::string& html) {
  // A page without charts passes here, so tests that expect charts have to check for them
  // separately.
  for (const auto& [name, svg] : charts_of(html)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(count(svg, "class=\"chart-title\""), 1u);
    EXPECT_EQ(count(svg, "class=\"axis-title\""), 2u);
    EXPECT_GE(count(svg, "class=\"tick\""), 2u);
    EXPECT_FALSE(has_non_finite_attribute(svg));
  }
}

TEST(HtmlReport, ClusterRunIsSelfContainedWellFormedAndStable) {
  const std::string html = render_html_report(cluster_run());
  expect_self_contained(html);
  expect_readable_charts(html);
  // The second render starts from a freshly built input and must match byte for byte, so a clock
  // time or an unstable order in the output would fail.
  EXPECT_EQ(html, render_html_report(cluster_run()));
}

TEST(HtmlReport, ClusterRunDescribesTheRunInEverySection) {
  const std::string html = render_html_report(cluster_run());
  for (const char* id :
       {"run", "clusters", "monthly", "sizes", "scatter", "correlations", "members"}) {
    EXPECT_EQ(count(html, fmt::format("<section id=\"{}\">", id)), 1u) << id;
  }
  EXPECT_EQ(count(html, "<section id=\"sweep\">"), 0u);
  for (const char* text : {
           "Buildings used</th><td>157</td>", "Buildings skipped</th><td>3</td>",
           "Clusters (k)</th><td>3</td>", "Profile</th><td>size</td>",
           "3 components, 87.3 % of the variance explained", "0.4123 (sampled on 1,000 rows)",
           "Features kept (4)", "<td>constant</td><td>no variance</td>",
           "<td>02-2024-copy</td><td>correlation 0.9885 with &#39;01-2024&#39;</td>",
           "a seeded sample of 30 of 157 buildings", "<h3>cluster_2 (rating 2, 62 buildings)</h3>",
           "and 7 more",   // cluster_1: 57 members, 50 listed
           "and 12 more",  // cluster_2: 62 members
       }) {
    EXPECT_NE(html.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(count(html, "class=\"note more\""), 2u);  // cluster_3 lists all of its 38
  // These two names lie on either side of the cut at 50 listed members: the first is still shown,
  // the second is not.
  EXPECT_EQ(count(html, "<td>B1049</td>"), 1u);
  EXPECT_EQ(count(html, "<td>B1050</td>"), 0u);
}

TEST(HtmlReport, ChartsDrawOneMarkPerItemWithUnits) {
  const auto charts = charts_of(render_html_report(cluster_run()));
  ASSERT_EQ(charts.size(), 9u);  // six charts and a small kWh chart per cluster
  struct Case {
    const char* chart;
    const char* mark;
    std::size_t expected;
  };
  // The closing quote in the class marks keeps "point" from also counting the "points" groups,
  // which are expected once per cluster while points are expected once per building.
  const Case cases[] = {
      {"monthly-kwh", "class=\"series\"", 3},
      {"monthly-kwh", "class=\"marker peak\"", 3},
      {"monthly-kwh", ">kWh</text>", 1},
      {"monthly-kwh-1", "class=\"series\"", 1},
      {"monthly-kwh-3", "class=\"marker peak\"", 1},
      {"monthly-share", "class=\"series\"", 3},
      {"monthly-share", "class=\"marker peak\"", 3},
      {"monthly-share", ">share of mean month<", 1},
      {"cluster-sizes", "class=\"bar\"", 3},
      {"cluster-sizes", ">buildings</text>", 1},
      {"cluster-silhouette", "class=\"bar\"", 3},
      {"cluster-silhouette", "class=\"whisker\"", 3},
      {"cluster-silhouette", ">silhouette</text>", 1},
      {"scatter", "class=\"point\"", 30},
      {"scatter", "class=\"points\"", 3},
      {"correlations", "class=\"bar\"", 4},
      {"correlations", "class=\"zero\"", 1},
  };
  for (const Case& c : cases) {
    // Stops the test with the chart's name; without it, at() below would throw on a missing chart.
    ASSERT_TRUE(charts.contains(c.chart)) << c.chart;
    EXPECT_EQ(count(charts.at(c.chart), c.mark), c.expected) << c.chart << " " << c.mark;
  }
}

TEST(HtmlReport, PeakMarkerSitsOnTheHighestPointAndGapsBreakTheLine) {
  const std::string svg = charts_of(render_html_report(cluster_run())).at("monthly-kwh");
  for (const char* name : {"cluster_1", "cluster_2", "cluster_3"}) {
    SCOPED_TRACE(name);
    const auto begin = svg.find(fmt::format("data-series=\"{}\"", name));
    // Limits the search to this cluster's group, so another cluster's line or marker cannot
    // satisfy the checks.
    const std::string series = svg.substr(begin, svg.find("</g>", begin) - begin);
    double top = 1e9;  // values grow upwards: the highest month has the smallest y
    // A line with gaps is drawn as several polylines, so the minimum is taken over all of them.
    for (const auto& line : elements(series, "<polyline")) {
      // The 8 is the length of points=" up to and including the quote. Pairs are then read as "x,y
      // x,y" until the closing quote makes the next number fail.
      std::istringstream points(line.substr(line.find("points=\"") + 8));
      double x = 0, y = 0;
      char comma = 0;
      while (points >> x >> comma >> y && comma == ',') top = std::min(top, y);
    }
    const auto peak = elements(series, "<circle class=\"marker peak\"");
    ASSERT_EQ(peak.size(), 1u);
    // Exact equality works only if the marker and the line print the same coordinate for the same
    // value.
    EXPECT_DOUBLE_EQ(attribute(peak[0], "cy"), top);
    // cluster_3 lacks Mar and Apr: Jan-Feb and May-Dec are drawn apart.
    EXPECT_EQ(count(series, "<polyline"), std::string_view(name) == "cluster_3" ? 2u : 1u);
  }
  EXPECT_NE(svg.find("cluster_2 peak: Jul"), std::string::npos);
}

TEST(HtmlReport, DailyRunShowsTheHoursOfTheDayWhereMonthsWouldBe) {
  const std::string html = render_html_report(testing::daily_run());
  expect_self_contained(html);
  expect_readable_charts(html);
  EXPECT_EQ(count(html, "<section id=\"hourly\">"), 1u);
  EXPECT_EQ(count(html, "<section id=\"monthly\">"), 0u);
  for (const char* text : {"<th>peak hour</th>", "<td>19:00</td>", "mean kWh a day",
                           "cluster_2: evening peak x1.8, 19:00", "cluster_2 peak: 19:00"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  const auto charts = charts_of(html);
  EXPECT_EQ(charts.size(), 8u);  // no correlation chart in a daily run
  // The prefix also covers the small charts per cluster, such as monthly-kwh-1.
  for (const auto& [name, svg] : charts) EXPECT_FALSE(name.starts_with("monthly")) << name;
  struct Case {
    const char* chart;
    const char* mark;
    std::size_t expected;
  };
  const Case cases[] = {
      {"hourly-kwh", "class=\"series\"", 3},
      {"hourly-kwh", "class=\"marker peak\"", 3},
      {"hourly-kwh", ">hour of the day</text>", 1},
      {"hourly-share", ">share of mean hour<", 1},
      {"hourly-share", "class=\"marker peak\"", 3},
      {"hourly-kwh-3", "<polyline", 2},  // hour 12 missing breaks the line
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(charts.contains(c.chart)) << c.chart;
    EXPECT_EQ(count(charts.at(c.chart), c.mark), c.expected) << c.chart << " " << c.mark;
  }
}

TEST(HtmlReport, CorrelationBarsGrowLeftOrRightOfZero) {
  const std::string svg = charts_of(render_html_report(cluster_run())).at("correlations");
  const double zero = attribute(elements(svg, "<line class=\"zero\"")[0], "x1");
  const auto bars = elements(svg, "<rect class=\"bar\"");
  ASSERT_EQ(bars.size(), 4u);  // -0.62, -0.05, 0.2, 0.71 in this order
  const double r[] = {-0.62, -0.05, 0.2, 0.71};
  for (std::size_t i = 0; i < 4; ++i) {
    const double x = attribute(bars[i], "x"), width = attribute(bars[i], "width");
    // A negative bar must end at the zero line and a positive one must start there. The tolerance
    // leaves room for x and width each being off by 0.05 through rounding.
    EXPECT_NEAR(r[i] < 0 ? x + width : x, zero, 0.11) << i;
    if (i > 0) {
      // SVG y grows downwards, so a rising y means the bars run from top to bottom in the listed
      // order.
      EXPECT_GT(attribute(bars[i], "y"), attribute(bars[i - 1], "y"));
    }
  }
  // Widths must be proportional to the size of r whatever its sign: 0.62 / 0.71 is about 0.873.
  EXPECT_NEAR(attribute(bars[0], "width") / attribute(bars[3], "width"), 0.62 / 0.71, 0.01);
  // The sign also picks the colour: the first bar is negative, the last positive.
  EXPECT_NE(bars[0].find("fill=\"#D55E00\""), std::string::npos);
  EXPECT_NE(bars[3].find("fill=\"#0072B2\""), std::string::npos);
}

TEST(HtmlReport, EscapesEveryUserText) {
  const std::string html = render_html_report(cluster_run());
  for (const char* raw : {"<b>&\"'", "a<b&c", "buildings<2024>"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  }
  // Finding the exact entities also rules out escaping twice, which would turn &lt; into &amp;lt;.
  EXPECT_EQ(count(html, "<td>&lt;b&gt;&amp;&quot;&#39;</td>"), 1u);
  EXPECT_GE(count(html, "a&lt;b&amp;c"), 3u);  // kept features, correlation axis and tooltip
  EXPECT_GE(count(html, "buildings&lt;2024&gt;.csv"), 3u);
}

TEST(HtmlReport, SweepChartsMarkTheRecommendedK) {
  const std::string html = render_html_report(sweep_run());
  expect_self_contained(html);
  expect_readable_charts(html);
  EXPECT_EQ(count(html, "<section id=\"sweep\">"), 1u);
  EXPECT_EQ(count(html, "<section id=\"members\">"), 0u);
  const auto charts = charts_of(html);
  ASSERT_EQ(charts.size(), 2u);
  for (const char* name : {"sweep-silhouette", "sweep-objective"}) {
    const std::string& svg = charts.at(name);
    EXPECT_EQ(count(svg, "class=\"series\""), 1u) << name;
    EXPECT_EQ(count(svg, "class=\"reference\""), 1u) << name;
    EXPECT_EQ(count(svg, "class=\"marker peak\""), 1u) << name;
    EXPECT_NE(svg.find(">recommended k = 4</text>"), std::string::npos) << name;
  }
  // k = 6 has no silhouette: four points on the silhouette line, five on the objective line.
  EXPECT_EQ(count(charts.at("sweep-silhouette"), "class=\"marker"), 4u);
  EXPECT_EQ(count(charts.at("sweep-objective"), "class=\"marker"), 5u);
  EXPECT_EQ(count(html, "<tr class=\"recommended\"><td class=\"num\">4</td>"), 1u);
}

TEST(HtmlReport, DegenerateInputsRenderWithoutNaN) {
  struct Case {
    const char* name;
    std::function<void(ReportInput&)> change;
    const char* expected;
  };
  // Each change edits a full cluster run in place, and the expected text is the message that has
  // to stand in for the lost content.
  const Case cases[] = {
      {"nothing at all", [](ReportInput& in) { in = ReportInput{}; }, "No cluster was formed"},
      {"one cluster",
       [](ReportInput& in) {
         in.clusters_detail.resize(1);
         in.scatter.clear(), in.scatter_total = 0, in.correlations.clear();
       },
       "no value columns to correlate"},
      {"all zero",
       [](ReportInput& in) {
         for (auto& c : in.clusters_detail) {
           c.size = 0, c.mean_annual_kwh = 0.0;
           // Bound by reference, so the zeros land in the input. The months stay present, which
           // makes this case differ from the one without months.
           for (auto& [month, kwh] : c.monthly_kwh) kwh = 0.0;
           for (auto* s : {&c.silhouette_mean, &c.silhouette_min, &c.silhouette_q1,
                           &c.silhouette_median, &c.silhouette_q3, &c.silhouette_max}) {
             *s = 0.0;
           }
         }
         for (auto& p : in.scatter) p.pc1 = p.pc2 = 0.0;
         for (auto& [column, r] : in.correlations) r = 0.0;
       },
       "no cluster has a non-zero mean month"},
      {"no months",
       [](ReportInput& in) {
         // The comma keeps both steps in the loop body: the values and the peak month derived from
         // them go together, for every cluster.
         for (auto& c : in.clusters_detail) c.monthly_kwh.clear(), c.peak_month.reset();
       },
       "no month values"},
      {"no silhouette, no PCA",
       [](ReportInput& in) {
         in.silhouette.reset(), in.silhouette_sample.reset();
         in.pca_components.reset(), in.pca_explained_variance.reset();
         in.pca_note = "fewer than 2 features";
         for (auto& c : in.clusters_detail) {
           // Looping over pointers changes the optionals themselves; copies would leave the input
           // as it was.
           for (auto* s : {&c.silhouette_mean, &c.silhouette_min, &c.silhouette_q1,
                           &c.silhouette_median, &c.silhouette_q3, &c.silhouette_max}) {
             s->reset();
           }
         }
       },
       "not applied, the standardised features were clustered: fewer than 2 features"},
      {"sweep without rows",
       [](ReportInput& in) {
         in = sweep_run();
         in.sweep.clear(), in.recommended_k.reset();
       },
       "no k was tried"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for every case, so one case's damage does not reach the next.
    ReportInput input = cluster_run();
    c.change(input);
    const std::string html = render_html_report(input);
    expect_self_contained(html);
    expect_readable_charts(html);
    // Needed beside the shared checks, since a page that silently left out a chart would pass
    // those.
    EXPECT_NE(html.find(c.expected), std::string::npos);
  }
}

TEST(HtmlReport, ShapeRunsSayTheSharesAreClusteredAsTheyAre) {
  ReportInput in = cluster_run();
  in.profile = "shape";
  in.pca_components.reset();
  in.pca_explained_variance.reset();
  // A marker text: a shape run must not print this note, and the search for "size profile" below
  // would find it.
  in.pca_note = "the size profile's note";
  in.scatter_is_projection = false;
  // With the projection flag off, this flag is what the heading about the two main directions is
  // expected to follow.
  in.scatter_is_picture_plane = true;
  const std::string html = render_html_report(in);
  EXPECT_NE(html.find("not applied: each building's shares of its own mean are clustered as "
                      "they are, with the Euclidean distance"),
            std::string::npos);
  EXPECT_EQ(html.find("size profile"), std::string::npos);
  EXPECT_NE(html.find("Buildings on the two main directions of their shapes"), std::string::npos);
  EXPECT_EQ(html.find("(z-score)"), std::string::npos);
}

}  // namespace
}  // namespace tuq::report
