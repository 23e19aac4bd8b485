#include "report/series_look.h"

#include <array>

namespace tuq::report {
namespace {

// Okabe & Ito, "Color Universal Design"; the pale yellow and black come last, as the yellow
// shows least on white.
constexpr std::array<std::string_view, 8> kColours = {
    "#0072B2", "#E69F00", "#009E73", "#D55E00", "#CC79A7", "#56B4E9", "#F0E442", "#000000",
};
constexpr std::array<std::string_view, 4> kDashes = {"", "7 3", "2 3", "9 3 2 3"};
constexpr std::array<MarkerShape, 4> kMarkers = {MarkerShape::Circle, MarkerShape::Square,
                                                 MarkerShape::Triangle, MarkerShape::Diamond};

}  // namespace

SeriesLook series_look(std::size_t index) {
  const std::size_t round = index / kColours.size();
  return {kColours[index % kColours.size()], kDashes[round % kDashes.size()],
          kMarkers[round % kMarkers.size()]};
}

}  // namespace tuq::report
