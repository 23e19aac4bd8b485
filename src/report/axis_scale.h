#pragma once
// Round axis ranges and their tick marks.

#include <string>
#include <vector>

namespace tuq::report {

// A range whose ends are whole multiples of `step`, a step of 1, 2 or 5 times a power of ten.
struct NiceRange {
  double lo = 0.0, hi = 1.0, step = 0.2;
  int decimals = 1;  // enough to tell the ticks apart
};

// Covers [lo, hi] with about `target` steps. A non-finite end counts as 0; a range of (almost)
// zero width is widened around its value, so the result always has hi > lo.
NiceRange nice_range(double lo, double hi, int target = 5);

struct Tick {
  double value = 0.0;
  std::string label;
};

// One tick per step from lo to hi, labelled with grouped digits.
std::vector<Tick> ticks_of(const NiceRange& range);

}  // namespace tuq::report
