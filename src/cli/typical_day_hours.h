#pragma once
// The hours of a daily or typical-days run gathered into days: the one mean day the
// hour-of-day labels and charts show, and each typical day on its own.

#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/hour_columns.h"

namespace tuq::cli {

// Per hour 0..23 a value, NaN for an hour no slot gives.
using DayValues = std::array<double, 24>;

// The mean day of `values` (parallel to `slots`): the mean day's hours as they are; for typical
// days per hour the mean of the typical days that have it, a weekday weighing 5 and a weekend
// day 2, seasons alike (the mean week's day).
DayValues mean_day(std::span<const HourSlot> slots, std::span<const double> values);

// The typical days of `values` (parallel to `slots`) in the order they first appear, each named
// ("Dec-Feb weekday") with its 24 values; empty when no slot belongs to a typical day.
std::vector<std::pair<std::string, std::vector<double>>> typical_days(
    std::span<const HourSlot> slots, std::span<const double> values);

}  // namespace tuq::cli
