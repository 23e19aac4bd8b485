/*
 * Gathers hourly slots into 24-hour days: one weighted mean day, or one row per typical day. Both
 * functions walk slots and values in parallel, stop at the shorter of the two and skip hours
 * outside 0..23. An hour that nothing fills stays NaN.
 */
#include "cli/typical_day_hours.h"

#include <cmath>
#include <limits>

#include "io/typical_days.h"

namespace tuq::cli {
namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

}  // namespace

DayValues mean_day(std::span<const HourSlot> slots, std::span<const double> values) {
  double sum[24] = {}, weight[24] = {};
  for (std::size_t c = 0; c < slots.size() && c < values.size(); ++c) {
    const HourSlot& slot = slots[c];
    // A value that is not finite is left out along with its weight, so it cannot turn the whole
    // hour into NaN.
    if (slot.hour < 0 || slot.hour > 23 || !std::isfinite(values[c])) continue;
    // The typical days' second of each pair is the weekend.
    const double days = !slot.typical_day                                 ? 1.0
                        : *slot.typical_day % TypicalDays::kDayTypes == 1 ? 2.0
                                                                          : 5.0;
    // A weekday value of 10 and a weekend value of 17 give (5 * 10 + 2 * 17) / 7 = 12.
    sum[slot.hour] += days * values[c];
    weight[slot.hour] += days;
  }
  DayValues day;
  for (int h = 0; h < 24; ++h) day[h] = weight[h] > 0.0 ? sum[h] / weight[h] : kMissing;
  return day;
}

std::vector<std::pair<std::string, std::vector<double>>> typical_days(
    std::span<const HourSlot> slots, std::span<const double> values) {
  std::vector<std::pair<std::string, std::vector<double>>> days;
  std::vector<std::size_t> day_of;  // typical day of each entry of `days`
  for (std::size_t c = 0; c < slots.size() && c < values.size(); ++c) {
    const HourSlot& slot = slots[c];
    if (!slot.typical_day || slot.hour < 0 || slot.hour > 23) continue;
    // Only the latest day is compared, so the slots of one typical day must stand together; a day
    // that returns after another starts a second entry.
    if (day_of.empty() || day_of.back() != *slot.typical_day) {
      day_of.push_back(*slot.typical_day);
      days.emplace_back(TypicalDays::day_name(*slot.typical_day),
                        std::vector<double>(24, kMissing));
    }
    days.back().second[static_cast<std::size_t>(slot.hour)] = values[c];
  }
  return days;
}

}  // namespace tuq::cli
