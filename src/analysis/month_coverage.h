#pragma once
// How much of the year a building's readings cover, and a month that looks like a gap in them
// (a meter off for weeks, a month read only in part) rather than the building's own pattern.

#include <optional>

#include "io/building_table.h"

namespace tuq {

// A month is far below its building's others when it is under this share both of the
// building's median month and of the mean of the months beside it that have readings: a
// seasonal building's quiet months have quiet neighbours, a gap does not.
constexpr double kLowMonthShare = 0.25;
// Fewer months than this give no median worth comparing against.
constexpr int kMonthsForALowMonth = 4;

struct MonthCoverage {
  int months = 0;                   // months 1..12 with a reading
  std::optional<int> low_month;     // the lowest month far below the others, when one is
  std::optional<double> low_share;  // that month over the building's median month
};

MonthCoverage month_coverage(const MonthlyView& months);

}  // namespace tuq
