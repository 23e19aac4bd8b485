/*
 * Computes one building's figures: month_figures derives totals, peak, seasonal ratio and coverage
 * from its months, and centre_figures measures how far its point lies from the cluster centres.
 * Both write into a BuildingFigures owned by the caller and compare against values already in it,
 * so it should arrive with those fields unset.
 */
#include "analysis/building_figures.h"

#include <algorithm>
#include <cmath>

#include "analysis/month_coverage.h"

namespace tuq {
namespace {

std::optional<double> season_mean(const std::vector<double>& monthly,
                                  std::initializer_list<int> months) {
  double sum = 0.0;
  int present = 0;
  for (int m : months) {
    // Missing months leave both sum and count alone, so a gap does not pull the mean down: 10, 20
    // and a gap give 15.
    if (is_missing(monthly[m - 1])) continue;
    sum += monthly[m - 1];
    ++present;
  }
  if (present == 0) return std::nullopt;
  return sum / present;
}

}  // namespace

std::optional<double> winter_summer_ratio(const std::vector<double>& monthly) {
  if (monthly.size() < 12) return std::nullopt;
  const std::optional<double> winter = season_mean(monthly, {11, 12, 1, 2});
  const std::optional<double> summer = season_mean(monthly, {6, 7, 8});
  // Written as a negated comparison so that a NaN summer mean is rejected along with zero and
  // negative ones.
  if (!winter || !summer || !(*summer > 0.0)) return std::nullopt;
  const double ratio = *winter / *summer;
  // A tiny positive summer mean can still overflow the quotient to infinity.
  if (!std::isfinite(ratio)) return std::nullopt;
  return ratio;
}

void month_figures(const MonthlyView& months, BuildingFigures& figures) {
  std::vector<double> monthly(12, kMissing);
  double total = 0.0;
  bool any = false;
  for (int m = 1; m <= 12; ++m) {
    const double value = months.get(m);
    monthly[m - 1] = value;
    if (is_missing(value)) continue;
    total += value;
    // Calendar order with >=, as the cluster summaries choose their peak month.
    if (!figures.peak_month || value >= monthly[*figures.peak_month - 1]) figures.peak_month = m;
    any = true;
  }
  if (any) figures.annual_kwh = total;
  figures.winter_summer_ratio = winter_summer_ratio(monthly);
  const MonthCoverage coverage = month_coverage(months);
  figures.months_with_readings = static_cast<std::uint64_t>(coverage.months);
  figures.low_month = coverage.low_month;
  figures.low_month_share = coverage.low_share;
}

void centre_figures(const double* point, const FeatureMatrix& centres, std::uint64_t own,
                    const std::vector<std::uint64_t>& rating_of_centre, BuildingFigures& figures,
                    bool euclidean) {
  const auto k = static_cast<std::size_t>(centres.rows());
  const auto dims = static_cast<std::size_t>(centres.cols());
  for (std::size_t c = 0; c < k; ++c) {
    double distance = 0.0;
    if (euclidean) {
      for (std::size_t d = 0; d < dims; ++d)
        distance += (point[d] - centres(c, d)) * (point[d] - centres(c, d));
      distance = std::sqrt(distance);
    } else {
      // The largest difference over the columns: (1, 5) against (4, 4) gives 3, where the
      // Euclidean branch gives about 3.16.
      for (std::size_t d = 0; d < dims; ++d)
        distance = std::max(distance, std::abs(point[d] - centres(c, d)));
    }
    if (c == own) {
      figures.distance_to_centre = distance;
      continue;
    }
    if (c >= rating_of_centre.size() || rating_of_centre[c] == 0) continue;
    // The strict comparison keeps the earlier centre on a tie. With no other rated centre, both
    // next fields stay unset.
    if (!figures.distance_to_next || distance < *figures.distance_to_next) {
      figures.distance_to_next = distance;
      figures.next_cluster = rating_of_centre[c];
    }
  }
}

}  // namespace tuq
