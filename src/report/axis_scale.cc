#include "report/axis_scale.h"

#include <algorithm>
#include <cmath>

#include "core/number_text.h"

namespace tuq::report {
namespace {

double step_for(double span, int target) {
  const double raw = span / std::max(target, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double residual = raw / magnitude;
  const double factor = residual <= 1.0   ? 1.0
                        : residual <= 2.0 ? 2.0
                        : residual <= 5.0 ? 5.0
                                          : 10.0;
  return factor * magnitude;
}

}  // namespace

NiceRange nice_range(double lo, double hi, int target) {
  if (!std::isfinite(lo)) lo = 0.0;
  if (!std::isfinite(hi)) hi = 0.0;
  // Keeps hi - lo finite.
  lo = std::clamp(lo, -1e300, 1e300);
  hi = std::clamp(hi, -1e300, 1e300);
  if (lo > hi) std::swap(lo, hi);
  const double scale = std::max(std::abs(lo), std::abs(hi));
  // Below this width the ticks would round to the same label (or the steps underflow).
  if (hi - lo <= scale * 1e-9 || hi - lo < 1e-300) {
    if (scale == 0.0) {
      lo = 0.0, hi = 1.0;
    } else {
      lo -= scale * 0.5, hi += scale * 0.5;
    }
  }
  const double step = step_for(hi - lo, target);
  NiceRange range;
  range.step = step;
  // The slack keeps a value that is a whole step in decimal (0.3 / 0.05) from adding a step.
  range.lo = std::floor(lo / step + 1e-9) * step;
  range.hi = std::ceil(hi / step - 1e-9) * step;
  range.decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 12);
  return range;
}

std::vector<Tick> ticks_of(const NiceRange& range) {
  std::vector<Tick> ticks;
  const double first = std::round(range.lo / range.step);
  const auto count = static_cast<long long>(std::llround((range.hi - range.lo) / range.step));
  for (long long i = 0; i <= count; ++i) {
    // From the step index, not by repeated addition, so 0.1 + 0.2 does not drift into a label.
    const double value = (first + static_cast<double>(i)) * range.step;
    ticks.push_back({value, grouped(value, range.decimals)});
  }
  return ticks;
}

}  // namespace tuq::report
