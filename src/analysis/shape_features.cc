#include "analysis/shape_features.h"

#include "core/log.h"

namespace tuq {

Features shape_features(const BuildingTable& shapes, const std::vector<std::size_t>& columns) {
  Features features;
  for (const std::size_t j : columns) {
    // The fill is summed in row order, so it is the same from run to run.
    double sum = 0.0;
    std::size_t present = 0;
    for (std::size_t r = 0; r < shapes.size(); ++r) {
      if (j >= shapes.width() || is_missing(shapes.value(r, j))) continue;
      sum += shapes.value(r, j);
      ++present;
    }
    if (present == 0) {
      features.removed.push_back({j, "no variance"});
      continue;
    }
    features.kept.push_back(j);
    features.scaling.push_back({sum / static_cast<double>(present), 0.0, 1.0});
  }
  log::info(
      "Features: {} of {} profile columns, each building's over its own mean, not standardised",
      features.kept.size(), columns.size());
  return features;
}

}  // namespace tuq
