#include "cli/cluster_labels.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/building_figures.h"
#include "io/month_columns.h"

namespace tuq::cli {
namespace {

// A season this many times the other is a peak; a half year this many times the other, a step.
constexpr double kPeakFactor = 1.2;
constexpr double kStepFactor = 2.5;

std::optional<double> mean_of(const std::vector<double>& monthly, int first, int last) {
  double sum = 0.0;
  int present = 0;
  for (int m = first; m <= last; ++m) {
    if (std::isnan(monthly[m - 1])) continue;
    sum += monthly[m - 1];
    ++present;
  }
  if (present == 0) return std::nullopt;
  return sum / present;
}

}  // namespace

std::string cluster_label(const ClusterSummary& summary) {
  std::vector<double> monthly(12, kMissing);
  for (const auto& [name, value] : summary.monthly_pattern)
    for (int m = 1; m <= 12; ++m)
      if (month_name(m) == name) monthly[m - 1] = value;
  const std::string& peak = summary.peak_cooling_month;
  if (summary.monthly_pattern.empty()) return "no months";

  // A level that changes once in the year: the months before some month and from it on differ
  // more than the seasons do. The split needs two months on each side.
  const std::optional<double> ratio = winter_summer_ratio(monthly);
  const double seasonal = ratio ? std::max(*ratio, 1.0 / *ratio) : 1.0;
  int step_month = 0;
  double step = 0.0;
  bool down = false;
  for (int m = 3; m <= 11; ++m) {
    const std::optional<double> before = mean_of(monthly, 1, m - 1),
                                after = mean_of(monthly, m, 12);
    if (!before || !after || !(*before > 0.0) || !(*after > 0.0)) continue;
    const double factor = std::max(*before / *after, *after / *before);
    if (factor > step) {
      step = factor;
      step_month = m;
      down = *before > *after;
    }
  }
  if (step_month > 0 && step >= kStepFactor && step > seasonal)
    return fmt::format("step {} in {}", down ? "down" : "up", month_name(step_month));
  if (ratio && *ratio >= kPeakFactor) return fmt::format("winter peak x{:.1f}, {}", *ratio, peak);
  if (ratio && *ratio > 0.0 && 1.0 / *ratio >= kPeakFactor)
    return fmt::format("summer peak x{:.1f}, {}", 1.0 / *ratio, peak);
  return "flat";
}

}  // namespace tuq::cli
