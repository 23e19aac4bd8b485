/*
 * Builds one SVG chart as text, appended piece by piece to a single string. An Axis turns a value
 * or a band index into a share 0..1 of the plot area, and px and py turn that share into pixels,
 * so the series methods take data units. The constructor opens the element and draws the title and
 * both axes; later calls paint over earlier ones, and finish closes the element and moves the text
 * out, so it comes last. Names, titles and tooltips are escaped as they are written, while
 * colours, dashes and marker attributes go in as given.
 */
#include "report/svg_chart.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/number_text.h"
#include "report/html_escape.h"

namespace tuq::report {
namespace {

// Pixel coordinate text; one decimal is finer than a screen needs and keeps the bytes stable.
std::string c(double value) { return std::isfinite(value) ? fixed(value, 1) : "0"; }

// A point that fails this must be skipped, not drawn: Axis::share maps NaN and infinity to 0,
// which would place it on the edge of the plot like a real low value.
bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Rough width of a label in the 11px sans-serif of the ticks.
double label_width(std::string_view text) { return 6.5 * static_cast<double>(text.size()); }

// `text` cut to at most `max_chars` bytes with an ellipsis, never inside a UTF-8 sequence.
std::string shortened(std::string_view text, std::size_t max_chars) {
  // The length is in bytes, so a name with many non-ASCII letters is cut sooner than its width on
  // screen would need.
  if (text.size() <= max_chars) return std::string(text);
  // One place is kept for the ellipsis, which counts as one although it takes three bytes: with
  // max_chars 10 a 12-byte name keeps 9 bytes. text[cut] is the first byte dropped; while it
  // continues a sequence, the cut moves back to that sequence's lead byte, so the whole character
  // goes.
  std::size_t cut = max_chars > 1 ? max_chars - 1 : 0;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
}

// Characters of UTF-8 text: its bytes that do not continue a sequence.
std::size_t utf8_length(std::string_view text) {
  // In UTF-8 a continuation byte has the top bits 10, so counting the other bytes counts each code
  // point once: a two-byte letter adds 1, not 2.
  return static_cast<std::size_t>(std::ranges::count_if(
      text, [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }));
}

// Appends straight to `out` without a temporary string. The format string is checked against the
// arguments at compile time, and braces inside an argument are plain text.
template <typename... Args>
void put(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace

Axis Axis::continuous(double lo, double hi, std::string title, int tick_target) {
  Axis axis;
  axis.range_ = nice_range(lo, hi, tick_target);
  // The ticks come from range_, the range that share scales by, and not from lo and hi, so that
  // labels and drawn values agree.
  axis.ticks_ = ticks_of(axis.range_);
  axis.title_ = std::move(title);
  return axis;
}

// A band is addressed by its index in `names`, so their order is the drawing order. range_ and
// ticks_ keep their defaults; code that reads them must check has_bands_ first.
Axis Axis::bands(std::vector<std::string> names, std::string title) {
  Axis axis;
  axis.has_bands_ = true;
  axis.names_ = std::move(names);
  axis.title_ = std::move(title);
  return axis;
}

// Position along the axis as 0..1. With four bands, index 0 gives 0.5 / 4 = 0.125 and index 3
// gives 0.875, the middles of their bands; on a range 0..200 the value 50 gives 0.25.
double Axis::share(double value) const {
  if (!std::isfinite(value)) return 0.0;
  double share = 0.0;
  if (has_bands_) {
    // Without names there is nothing to divide by, so everything sits in the middle.
    if (names_.empty()) return 0.5;
    share = (value + 0.5) / static_cast<double>(names_.size());
  } else {
    // Relies on range_.hi being different from range_.lo.
    share = (value - range_.lo) / (range_.hi - range_.lo);
  }
  // A value beyond the range is drawn on the edge of the plot instead of outside it.
  return std::clamp(share, 0.0, 1.0);
}

// Part of the axis length that one band takes, 0 for a continuous axis or an empty list. Bar
// widths are multiples of it, so a column needs bands on x and a row needs bands on y.
double Axis::band_share() const {
  return has_bands_ && !names_.empty() ? 1.0 / static_cast<double>(names_.size()) : 0.0;
}

// The plot area is what the margins leave, but at least one pixel: a width of 100 with margins of
// 60 and 50 gives 1, not -10. The axes are drawn here, before any series, so that grid lines lie
// under the data; drawing them needs the members above already set, as px and py read them.
SvgChart::SvgChart(std::string_view name, std::string_view title, Axis x, Axis y, ChartSize size)
    : x_(std::move(x)),
      y_(std::move(y)),
      size_(size),
      plot_width_(std::max(size.width - size.left - size.right, 1.0)),
      plot_height_(std::max(size.height - size.top - size.bottom, 1.0)) {
  draw_frame(name, title);
  draw_x_axis();
  draw_y_axis();
}

double SvgChart::px(double x) const { return size_.left + x_.share(x) * plot_width_; }

double SvgChart::py(double y) const {
  // Bands run top to bottom so that a list reads in order; values grow upwards.
  const double share = y_.share(y);
  // SVG y grows downwards, so the share of a value is turned round. With top 40 and height 200, a
  // value at share 0.25 lands at 40 + 150 = 190, but a band at share 0.25 lands at 90.
  return size_.top + (y_.has_bands() ? share : 1.0 - share) * plot_height_;
}

// Leaves the svg element open for everything that follows until finish closes it. The title is
// written three times: for screen readers, as the tooltip and as visible text.
void SvgChart::draw_frame(std::string_view name, std::string_view title) {
  const std::string escaped_title = escape_html(title);
  put(out_,
      "<svg class=\"chart\" data-chart=\"{0}\" viewBox=\"0 0 {1} {2}\" width=\"{1}\" "
      "height=\"{2}\" role=\"img\" aria-label=\"{3}\">\n<title>{3}</title>\n"
      "<text class=\"chart-title\" x=\"{4}\" y=\"22\">{3}</text>\n",
      escape_html(name), c(size_.width), c(size_.height), escaped_title, c(8.0));
}

void SvgChart::draw_x_axis() {
  const double bottom = size_.top + plot_height_;
  if (x_.has_bands()) {
    const auto& names = x_.band_names();
    double widest = 0.0;
    for (const auto& n : names) widest = std::max(widest, label_width(n) + 8.0);
    // Every n-th band is labelled when all labels would not fit side by side.
    const double per_band = plot_width_ * x_.band_share();
    // Twelve names of 7 bytes need 7 * 6.5 + 8 = 53.5 pixels each; with 50 pixels per band the
    // quotient 1.07 rounds up to 2 and every second name is written. An empty list has a band
    // width of 0 and must not reach the division.
    const std::size_t every =
        per_band > 0.0
            ? std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(widest / per_band)))
            : 1;
    for (std::size_t i = 0; i < names.size(); i += every) {
      put(out_, "<text class=\"tick\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n",
          c(px(static_cast<double>(i))), c(bottom + 16), escape_html(names[i]));
    }
  } else {
    for (const Tick& tick : x_.ticks()) {
      const double x = px(tick.value);
      put(out_, "<line class=\"grid\" x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\"/>\n", c(x),
          c(size_.top), c(bottom));
      put(out_, "<text class=\"tick\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n", c(x),
          c(bottom + 16), escape_html(tick.label));
    }
    // Only when ticks lie on both sides of zero is the line drawn; with ticks from 0 upwards there
    // is no sign to separate.
    if (!x_.ticks().empty() && x_.ticks().front().value < 0.0 && x_.ticks().back().value > 0.0) {
      put(out_, "<line class=\"zero\" x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\"/>\n", c(px(0.0)),
          c(size_.top), c(bottom));
    }
  }
  // Comes after the grid so that it covers a grid line at the same place.
  put(out_, "<line class=\"axis\" x1=\"{0}\" y1=\"{2}\" x2=\"{1}\" y2=\"{2}\"/>\n", c(size_.left),
      c(size_.left + plot_width_), c(bottom));
  put(out_, "<text class=\"axis-title\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n",
      c(size_.left + plot_width_ / 2), c(size_.height - 10), escape_html(x_.title()));
}

void SvgChart::draw_y_axis() {
  const double right = size_.left + plot_width_;
  if (y_.has_bands()) {
    // Bytes that fit in the left margin, less 30 pixels for the rotated axis title and the gap: a
    // margin of 160 holds (160 - 30) / 6.5 = 20. The minimum of 4 is applied before the cast, as a
    // negative double must not be converted to an unsigned type.
    const auto max_chars = static_cast<std::size_t>(std::max((size_.left - 30) / 6.5, 4.0));
    const auto& names = y_.band_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A long column name is cut on the axis; its tooltip keeps the whole name.
      put(out_,
          "<text class=\"tick\" x=\"{}\" y=\"{}\" text-anchor=\"end\"><title>{}</title>{}</text>\n",
          c(size_.left - 6), c(py(static_cast<double>(i)) + 4), escape_html(names[i]),
          escape_html(shortened(names[i], max_chars)));
    }
  } else {
    for (const Tick& tick : y_.ticks()) {
      const double y = py(tick.value);
      put(out_, "<line class=\"grid\" x1=\"{0}\" y1=\"{2}\" x2=\"{1}\" y2=\"{2}\"/>\n",
          c(size_.left), c(right), c(y));
      // The 4 pixels lower the baseline so that the digits are centred on their grid line.
      put(out_, "<text class=\"tick\" x=\"{}\" y=\"{}\" text-anchor=\"end\">{}</text>\n",
          c(size_.left - 6), c(y + 4), escape_html(tick.label));
    }
    if (!y_.ticks().empty() && y_.ticks().front().value < 0.0 && y_.ticks().back().value > 0.0) {
      put(out_, "<line class=\"zero\" x1=\"{0}\" y1=\"{2}\" x2=\"{1}\" y2=\"{2}\"/>\n",
          c(size_.left), c(right), c(py(0.0)));
    }
  }
  put(out_, "<line class=\"axis\" x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\"/>\n", c(size_.left),
      c(size_.top), c(size_.top + plot_height_));
  // The text is moved first and then turned about its own anchor, so it reads upwards and stays
  // centred on the plot height.
  put(out_,
      "<text class=\"axis-title\" transform=\"translate({},{}) rotate(-90)\" "
      "text-anchor=\"middle\">{}</text>\n",
      c(14.0), c(size_.top + plot_height_ / 2), escape_html(y_.title()));
}

// Works in two passes over the points: the first draws the unbroken stretches as polylines, the
// second puts the markers on top of them. A missing or non-finite point is a gap that the line
// does not bridge. For Jan, Feb, gap, Apr it writes a polyline of two points and a single small
// marker for Apr.
void SvgChart::line(const LineSeries& series) {
  const std::string name = escape_html(series.name);
  put(out_, "<g class=\"series\" data-series=\"{}\"><title>{}</title>\n", name, name);
  // A solid line gets no dash attribute at all.
  const std::string dash =
      series.look.dash.empty() ? "" : fmt::format(" stroke-dasharray=\"{}\"", series.look.dash);
  std::vector<Point> run;  // pixel positions of the current unbroken stretch
  // Writes the stretch gathered so far and empties it. With an empty run, as between two gaps in a
  // row, it writes nothing.
  auto flush = [&] {
    if (run.size() >= 2) {
      std::string points;
      for (const Point& p : run)
        points += fmt::format("{}{},{}", points.empty() ? "" : " ", c(p.x), c(p.y));
      put(out_, "<polyline points=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"2\"{}/>\n",
          points, series.look.colour, dash);
    } else if (run.size() == 1 && !series.mark_every_point) {
      // A lone month between gaps would vanish as a line of one point.
      append_marker(out_, series.look.marker, run[0].x, run[0].y, 2.5,
                    fmt::format("class=\"marker\" fill=\"{}\"", series.look.colour));
    }
    run.clear();
  };
  for (const auto& point : series.points) {
    if (!point || !finite(*point)) {
      flush();
      continue;
    }
    run.push_back({px(point->x), py(point->y)});
  }
  // The last stretch has no gap after it to end it.
  flush();
  for (std::size_t i = 0; i < series.points.size(); ++i) {
    const auto& point = series.points[i];
    if (!point || !finite(*point)) continue;
    // The highlight is an index into the points with gaps counted, so one that falls on a gap
    // draws nothing. It is tested first so that the peak gets its large marker instead of the
    // ordinary one.
    if (series.highlight == i) {
      append_marker(out_, series.look.marker, px(point->x), py(point->y), 5.5,
                    fmt::format("class=\"marker peak\" fill=\"{}\" stroke=\"#ffffff\" "
                                "stroke-width=\"1.5\"",
                                series.look.colour),
                    fmt::format("<title>{}</title>", escape_html(series.highlight_label)));
    } else if (series.mark_every_point) {
      append_marker(out_, series.look.marker, px(point->x), py(point->y), 3.0,
                    fmt::format("class=\"marker\" fill=\"{}\"", series.look.colour));
    }
  }
  out_ += "</g>\n";
}

// A bar over one band of the x axis, 70% of the band wide: at 50 pixels per band it is 35 wide and
// leaves 15 between neighbours.
void SvgChart::column(std::size_t band, double from, double to, std::string_view colour,
                      std::string_view tooltip) {
  if (!std::isfinite(from) || !std::isfinite(to)) return;
  const double width = plot_width_ * x_.band_share() * 0.7;
  const double centre = px(static_cast<double>(band));
  // A rect needs its top edge and a height that is not negative, whichever of `from` and `to` is
  // larger; a bar from 0 to -0.2 has its top at 0.
  const double top = std::min(py(from), py(to));
  const double height = std::abs(py(from) - py(to));
  put(out_,
      "<rect class=\"bar\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\">"
      "<title>{}</title></rect>\n",
      c(centre - width / 2), c(top), c(width), c(height), colour, escape_html(tooltip));
}

// The counterpart of column for bands on the y axis: the bar lies along x and its thickness comes
// from the plot height.
void SvgChart::row(std::size_t band, double from, double to, std::string_view colour,
                   std::string_view tooltip) {
  if (!std::isfinite(from) || !std::isfinite(to)) return;
  const double height = plot_height_ * y_.band_share() * 0.7;
  const double centre = py(static_cast<double>(band));
  // A bar from 0 to -0.4 starts at the pixel of -0.4 and runs right to zero.
  const double left = std::min(px(from), px(to));
  const double width = std::abs(px(from) - px(to));
  put(out_,
      "<rect class=\"bar\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\">"
      "<title>{}</title></rect>\n",
      c(left), c(centre - height / 2), c(width), c(height), colour, escape_html(tooltip));
}

// The range line, the quartile box and the median are each drawn only when their own values are
// there and finite, so a partial spread still shows what it has. The band must be on the x axis.
void SvgChart::whisker(std::size_t band, const Spread& spread, std::string_view tooltip) {
  auto usable = [](const std::optional<double>& v) { return v && std::isfinite(*v); };
  const double x = px(static_cast<double>(band));
  // Half the box width: at 50 pixels per band it is 7.5, and wide bands stop at 10 so that a few
  // clusters do not get huge boxes.
  const double half = std::min(plot_width_ * x_.band_share() * 0.15, 10.0);
  put(out_, "<g class=\"whisker\"><title>{}</title>\n", escape_html(tooltip));
  if (usable(spread.min) && usable(spread.max)) {
    put(out_, "<line x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\"/>\n", c(x), c(py(*spread.min)),
        c(py(*spread.max)));
    // The end caps are half as wide as the box.
    for (double end : {*spread.min, *spread.max}) {
      put(out_, "<line x1=\"{0}\" y1=\"{2}\" x2=\"{1}\" y2=\"{2}\"/>\n", c(x - half / 2),
          c(x + half / 2), c(py(end)));
    }
  }
  if (usable(spread.q1) && usable(spread.q3)) {
    const double top = std::min(py(*spread.q1), py(*spread.q3));
    put(out_, "<rect class=\"box\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"/>\n", c(x - half),
        c(top), c(2 * half), c(std::abs(py(*spread.q1) - py(*spread.q3))));
  }
  // Drawn after the box so that it stays visible across it.
  if (usable(spread.median)) {
    put(out_, "<line class=\"median\" x1=\"{0}\" y1=\"{2}\" x2=\"{1}\" y2=\"{2}\"/>\n", c(x - half),
        c(x + half), c(py(*spread.median)));
  }
  out_ += "</g>\n";
}

// The colour is set once on the group and inherited by the markers, which keeps the text short
// when there are thousands of points.
void SvgChart::scatter(std::string_view name, std::span<const Point> points,
                       const SeriesLook& look) {
  put(out_, "<g class=\"points\" data-series=\"{}\" fill=\"{}\">\n", escape_html(name),
      look.colour);
  for (const Point& point : points) {
    if (!finite(point)) continue;
    append_marker(out_, look.marker, px(point.x), py(point.y), 2.5, "class=\"point\"");
  }
  out_ += "</g>\n";
}

void SvgChart::x_reference(double x, std::string_view label) {
  if (!std::isfinite(x)) return;
  // A value beyond the axis puts the line on the edge of the plot, as share clamps it.
  const double at = px(x);
  put(out_, "<line class=\"reference\" x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\"/>\n", c(at),
      c(size_.top), c(size_.top + plot_height_));
  // The label sits on whichever side of the line has room.
  const bool right_half = at > size_.left + plot_width_ / 2;
  put(out_, "<text class=\"reference-label\" x=\"{}\" y=\"{}\" text-anchor=\"{}\">{}</text>\n",
      c(right_half ? at - 4 : at + 4), c(size_.top + 12), right_half ? "end" : "start",
      escape_html(label));
}

// Centred text over the plot area; the frame and axes already drawn stay.
void SvgChart::note(std::string_view text) {
  put(out_, "<text class=\"note\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n",
      c(size_.left + plot_width_ / 2), c(size_.top + plot_height_ / 2), escape_html(text));
}

// Writes each name beside its point where it fits and returns how many found no place. Places are
// given out in the order of `points`, so earlier names win and the important ones should come
// first. Points without a name or a finite position are skipped and not counted. Only labels from
// the same call are kept apart; markers and lines may lie under a label.
std::size_t SvgChart::point_labels(std::span<const NamedPoint> points) {
  struct Box {
    double left, top, right, bottom;
    bool overlaps(const Box& o) const {
      // Strict comparisons, so boxes that only touch do not count as overlapping.
      return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
  };
  // Baseline offsets from the point: beside it a little above, then a line lower, then further
  // out in both directions.
  static constexpr double kRise[] = {-4, 12, -16, 24, -28, 36, -40, 48};
  std::vector<Box> placed;
  std::size_t left_off = 0;
  for (const NamedPoint& point : points) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || point.name.empty()) continue;
    const double x = px(point.x), y = py(point.y);
    // An estimate from the number of characters, not bytes, so accented names do not claim too
    // much room.
    const double width = kLabelCharWidth * static_cast<double>(utf8_length(point.name));
    std::optional<std::pair<Box, bool>> found;  // the box, and whether it ends at the point
    for (const double rise : kRise) {
      // At each height the right side is tried before the left, which makes up to 16 places for a
      // name.
      for (const bool end : {false, true}) {
        const double left = end ? x - 6 - width : x + 6;
        // The baseline is at y + rise and the box reaches 2 pixels below it for descenders: with y
        // 100 and rise -4 the baseline is 96 and the bottom 98.
        const Box box{left, y + rise - kLabelHeight + 2, left + width, y + rise + 2};
        // A label may run into the right margin, up to a pixel from the chart's edge, but on the
        // other three sides it must stay within the plot.
        const bool inside = box.left >= size_.left && box.right <= size_.width - 1 &&
                            box.top >= size_.top && box.bottom <= size_.top + plot_height_;
        if (!inside || std::ranges::any_of(placed, [&](const Box& b) { return b.overlaps(box); }))
          continue;
        found = {box, end};
        break;
      }
      // The break above leaves only the loop over the two sides; this one ends the search over the
      // heights.
      if (found) break;
    }
    if (!found) {
      ++left_off;
      continue;
    }
    const auto& [box, end] = *found;
    placed.push_back(box);
    // Taking 2 from the box bottom gives back the baseline. A label on the left is anchored at its
    // end, so its gap to the point stays 6 pixels even when the estimated width is off.
    put(out_, "<text class=\"point-label\" x=\"{}\" y=\"{}\"{}>{}</text>\n",
        c(end ? box.right : box.left), c(box.bottom - 2), end ? " text-anchor=\"end\"" : "",
        escape_html(point.name));
  }
  return left_off;
}

std::string SvgChart::finish() {
  out_ += "</svg>\n";
  // out_ is a member, so a plain return would copy it. The chart must not be used afterwards.
  return std::move(out_);
}

// Takes pixels, not data units, and inserts `attributes` and `content` as they are, so callers
// escape any text in them. The switch leaves the tag open; the end of the function closes it
// according to whether there is content.
void append_marker(std::string& out, MarkerShape shape, double cx, double cy, double r,
                   std::string_view attributes, std::string_view content) {
  switch (shape) {
    case MarkerShape::Circle:
      put(out, "<circle {} cx=\"{}\" cy=\"{}\" r=\"{}\"", attributes, c(cx), c(cy), c(r));
      break;
    case MarkerShape::Square:
      // A side of 1.8 r gives an area of 3.24 r², close to the circle's 3.14 r², so that the two
      // look equally large.
      put(out, "<rect {} x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"", attributes, c(cx - r * 0.9),
          c(cy - r * 0.9), c(r * 1.8), c(r * 1.8));
      break;
    case MarkerShape::Triangle:
      // With the tip 1.2 r above and the base 0.8 r below, the triangle's centre of area stays
      // within about 0.13 r of the point.
      put(out, "<path {} d=\"M{},{}L{},{}L{},{}Z\"", attributes, c(cx), c(cy - r * 1.2),
          c(cx + r * 1.1), c(cy + r * 0.8), c(cx - r * 1.1), c(cy + r * 0.8));
      break;
    case MarkerShape::Diamond:
      put(out, "<path {} d=\"M{},{}L{},{}L{},{}L{},{}Z\"", attributes, c(cx), c(cy - r * 1.2),
          c(cx + r * 1.2), c(cy), c(cx), c(cy + r * 1.2), c(cx - r * 1.2), c(cy));
      break;
  }
  if (content.empty()) {
    out += "/>\n";
  } else {
    // Must name the element opened in the switch; triangle and diamond are both paths.
    const std::string_view tag = shape == MarkerShape::Circle   ? "circle"
                                 : shape == MarkerShape::Square ? "rect"
                                                                : "path";
    put(out, ">{}</{}>\n", content, tag);
  }
}

// A small svg of its own with the same colour, dash and marker shape that line uses, so that a
// legend entry matches its series. It is hidden from screen readers, so the name has to stand
// beside it as text.
std::string legend_swatch(const SeriesLook& look) {
  std::string out = fmt::format(
      "<svg class=\"swatch\" width=\"36\" height=\"14\" viewBox=\"0 0 36 14\" "
      "aria-hidden=\"true\"><line x1=\"2\" y1=\"7\" x2=\"34\" y2=\"7\" stroke=\"{}\" "
      "stroke-width=\"2\"{}/>",
      look.colour,
      look.dash.empty() ? std::string() : fmt::format(" stroke-dasharray=\"{}\"", look.dash));
  // At radius 4.5 even the diamond, 5.4 pixels up and down from the middle, fits into the height
  // of 14.
  append_marker(out, look.marker, 18, 7, 4.5, fmt::format("fill=\"{}\"", look.colour));
  out += "</svg>";
  return out;
}

}  // namespace tuq::report
