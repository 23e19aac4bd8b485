#pragma once
// Building blocks of the report's inline SVG charts: a plot frame with two axes, and the marks
// drawn on it. Texts are escaped; marks with a non-finite coordinate are left out, so the markup
// never holds a NaN.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/axis_scale.h"
#include "report/series_look.h"

namespace tuq::report {

// One axis of a chart: a continuous range with round ticks, or a row of named bands.
class Axis {
 public:
  // Covers [lo, hi], widened to round ticks.
  static Axis continuous(double lo, double hi, std::string title, int tick_target = 5);
  // One band per name, in order; marks address a band by its index.
  static Axis bands(std::vector<std::string> names, std::string title);

  bool has_bands() const { return has_bands_; }
  const std::vector<std::string>& band_names() const { return names_; }
  const std::vector<Tick>& ticks() const { return ticks_; }
  const std::string& title() const { return title_; }
  // Share of the axis length from its origin end, clamped to [0, 1]. On a band axis `value` is
  // a band index and lands on that band's centre.
  double share(double value) const;
  // Width of one band as a share of the axis; 0 on a continuous axis.
  double band_share() const;

 private:
  bool has_bands_ = false;
  std::vector<std::string> names_;
  NiceRange range_;
  std::vector<Tick> ticks_;
  std::string title_;
};

struct ChartSize {
  double width = 540, height = 300;
  double left = 78, right = 18, top = 40, bottom = 56;  // margins around the plot area
};

struct Point {
  double x = 0.0, y = 0.0;  // data coordinates; a band index on a band axis
};

// A line through points; a missing point breaks it.
struct LineSeries {
  std::string_view name;  // data-series attribute and tooltip
  std::span<const std::optional<Point>> points;
  SeriesLook look;
  std::optional<std::size_t> highlight;  // point drawn with a large marker (a peak)
  std::string_view highlight_label;      // its tooltip
  bool mark_every_point = false;         // small markers on the other points
};

// A point with a name to write beside it.
struct NamedPoint {
  double x = 0.0, y = 0.0;  // data coordinates
  std::string_view name;
};

// Width and height a point label takes, in pixels: 10px sans-serif, a character at most about
// 0.62 of its size wide for the names buildings have (digits, letters, punctuation).
inline constexpr double kLabelCharWidth = 6.2;
inline constexpr double kLabelHeight = 11.0;

// Five-number spread of a value, each part optional.
struct Spread {
  std::optional<double> min, q1, median, q3, max;
};

// An SVG chart under construction; marks draw in call order, over the grid and axes.
class SvgChart {
 public:
  // Opens the chart with class "chart" and data-chart `name`, its title, grid, axes and ticks.
  SvgChart(std::string_view name, std::string_view title, Axis x, Axis y, ChartSize size = {});

  // A `<g class="series">` with the line (dashed per look) and its markers.
  void line(const LineSeries& series);
  // A `class="bar"` rectangle in x band `band` from y `from` to `to`.
  void column(std::size_t band, double from, double to, std::string_view colour,
              std::string_view tooltip);
  // A `class="bar"` rectangle in y band `band` from x `from` to `to`.
  void row(std::size_t band, double from, double to, std::string_view colour,
           std::string_view tooltip);
  // A `class="whisker"` group in x band `band`: min..max line, q1..q3 box, median tick.
  void whisker(std::size_t band, const Spread& spread, std::string_view tooltip);
  // One `<g class="points">` holding a `class="point"` marker per finite point.
  void scatter(std::string_view name, std::span<const Point> points, const SeriesLook& look);
  // A dashed vertical line across the plot at x, labelled at its top.
  void x_reference(double x, std::string_view label);
  // A message in the middle of the plot, for a chart without data.
  void note(std::string_view text);
  // Names written beside points (data units), in order, each where it overlaps no name placed
  // before it and stays inside the chart: right of its point, else left (ending at it), a line
  // above or below, then further up or down. A name with no such place is left off; returns how
  // many were.
  std::size_t point_labels(std::span<const NamedPoint> points);

  // The finished `<svg>` element.
  std::string finish();

 private:
  double px(double x) const;
  double py(double y) const;
  void draw_frame(std::string_view name, std::string_view title);
  void draw_x_axis();
  void draw_y_axis();

  Axis x_, y_;
  ChartSize size_;
  double plot_width_, plot_height_;
  std::string out_;
};

// Appends an SVG marker of `shape` centred on (cx, cy) with "radius" r; `attributes` (class,
// fill, ...) and `content` (markup such as a <title>) go in as written.
void append_marker(std::string& out, MarkerShape shape, double cx, double cy, double r,
                   std::string_view attributes, std::string_view content = {});

// A legend's small picture of a series: its line (dashed as the series is) and its marker.
std::string legend_swatch(const SeriesLook& look);

}  // namespace tuq::report
