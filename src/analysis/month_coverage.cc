/*
 * Takes the median of the months that have readings, then walks the calendar for the smallest
 * share of it among months also far below their neighbours.
 */
#include "analysis/month_coverage.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tuq {

MonthCoverage month_coverage(const MonthlyView& months) {
  std::array<double, 12> value{};
  std::vector<double> present;
  for (int m = 1; m <= 12; ++m) {
    value[m - 1] = months.get(m);
    if (!is_missing(value[m - 1])) present.push_back(value[m - 1]);
  }
  MonthCoverage coverage{static_cast<int>(present.size()), std::nullopt, std::nullopt};
  if (coverage.months < kMonthsForALowMonth) return coverage;
  // Only this copy is sorted; value keeps calendar order for the neighbour lookup.
  std::ranges::sort(present);
  const std::size_t half = present.size() / 2;
  const double median =
      present.size() % 2 == 1 ? present[half] : (present[half - 1] + present[half]) / 2.0;
  if (!(median > 0.0)) return coverage;
  for (int m = 1; m <= 12; ++m) {
    const double v = value[m - 1];
    if (is_missing(v) || !(v < kLowMonthShare * median)) continue;
    double beside = 0.0;
    int count = 0;
    // For m = 1 this gives 12 and 2, for m = 12 it gives 11 and 1.
    for (const int n : {(m + 10) % 12 + 1, m % 12 + 1})  // the months before and after, cyclic
      if (!is_missing(value[n - 1])) beside += value[n - 1], ++count;
    // With both neighbours missing, the median test alone decides.
    if (count > 0 && !(v < kLowMonthShare * beside / count)) continue;
    const double share = v / median;
    // Strict, so the earlier month wins a tie.
    if (!coverage.low_share || share < *coverage.low_share) {
      coverage.low_month = m;
      coverage.low_share = share;
    }
  }
  return coverage;
}

}  // namespace tuq
