#pragma once
// How the cluster with a given rating is drawn in every chart and legend.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tuq::report {

enum class MarkerShape { Circle, Square, Triangle, Diamond };

struct SeriesLook {
  std::string_view colour;  // "#RRGGBB"
  std::string_view dash;    // SVG stroke-dasharray; empty for a solid line
  MarkerShape marker = MarkerShape::Circle;
};

// The look of the series at `index` (0-based): the eight Okabe-Ito colours, which stay apart for
// the common colour-vision deficiencies, then again with another dash and marker shape.
SeriesLook series_look(std::size_t index);

// Look of the cluster with this 1-based rating (rating 0 draws like rating 1).
inline SeriesLook rating_look(std::uint64_t rating) {
  return series_look(rating == 0 ? 0 : static_cast<std::size_t>(rating - 1));
}

// Okabe-Ito pair for the two sides of a diverging chart.
inline constexpr std::string_view kNegativeColour = "#D55E00";  // vermillion
inline constexpr std::string_view kPositiveColour = "#0072B2";  // blue

}  // namespace tuq::report
