#pragma once
// Figures of each building that say how well it fits its cluster and what its year looks like:
// plain values, one per loaded row, for the per-building table and the report.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/feature_matrix.h"
#include "io/building_table.h"

namespace tuq {

struct BuildingFigures {
  std::uint64_t rating = 0;                   // 0: not clustered
  std::optional<double> annual_kwh;           // sum of the months present; none without months
  std::optional<double> winter_summer_ratio;  // mean Nov-Feb over mean Jun-Aug
  std::optional<int> peak_month;              // 1..12, the latest of equal highs
  std::optional<double> silhouette;           // none when not scored
  std::optional<double> distance_to_centre;   // the clustering's distance, in its space
  std::optional<std::uint64_t> next_cluster;  // rating of the nearest other centre
  std::optional<double> distance_to_next;
  std::uint64_t filled_months = 0;  // month cells of kept features that were missing
  // Months 1..12 with a reading (the annual figure is their sum), and the month far below the
  // building's others with its share of the median month (month_coverage.h).
  std::uint64_t months_with_readings = 0;
  std::optional<int> low_month;
  std::optional<double> low_month_share;
};

// Winter (Nov-Feb) over summer (Jun-Aug) means of `monthly` (month 1..12 -> value, NaN
// missing); none when either season has no value or the summer mean is not positive.
std::optional<double> winter_summer_ratio(const std::vector<double>& monthly);

// What the month part of one building's row gives: total, ratio, peak.
void month_figures(const MonthlyView& months, BuildingFigures& figures);

// Distances of `point` to every centre (Chebyshev, or Euclidean when `euclidean`): its own
// centre `own`, and the nearest other centre whose rating (rating_of_centre, 0 = empty cluster)
// is not 0, ties to the lower centre.
void centre_figures(const double* point, const FeatureMatrix& centres, std::uint64_t own,
                    const std::vector<std::uint64_t>& rating_of_centre, BuildingFigures& figures,
                    bool euclidean = false);

}  // namespace tuq
