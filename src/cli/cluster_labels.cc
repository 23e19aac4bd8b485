#include "cli/cluster_labels.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "analysis/building_figures.h"
#include "cli/cluster_words.h"
#include "cli/typical_day_hours.h"
#include "io/month_columns.h"
#include "io/typical_days.h"

namespace tuq::cli {
namespace {

// A season this many times the other is a peak; a half year this many times the other, a step.
constexpr double kPeakFactor = 1.2;
constexpr double kStepFactor = 2.5;
// A summer month below this share of June's and September's mean is a break.
constexpr double kBreakFactor = 0.6;

// A day's peak hour this many times its mean hour marks a time of use. The hours of a
// cluster's mean day move by a tenth or two with the weather and the members' own habits, so
// below this the day has no marked time.
constexpr double kHourPeakFactor = 1.3;
// A run of high hours at least this long (a quarter of the day: opening hours, a shift, a
// night tariff) is a period of use rather than a peak, and is named by its span.
constexpr int kPeriodHours = 6;

// Where in the day an hour lies, for a peak at that hour.
const char* time_of_day(int hour) {
  if (hour < 6) return "night";
  if (hour < 12) return "morning";
  if (hour < 17) return "afternoon";
  if (hour < 22) return "evening";
  return "night";
}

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
  for (const auto& [month, value] : summary.monthly_pattern)
    if (month >= 1 && month <= 12) monthly[month - 1] = value;
  if (summary.monthly_pattern.empty()) return "no months";
  const std::string peak = peak_month_word(summary.peak_cooling_month);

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
  // A summer month far below the months around the holidays (June and September): a school's
  // or a works' summer break, which a winter peak (whose summer months fall together) lacks.
  const double around = (monthly[5] + monthly[8]) / 2.0;  // NaN without either month
  const double july = monthly[6], august = monthly[7];
  const int low = july < august ? 7 : 8;
  if (around > 0.0 && monthly[low - 1] < kBreakFactor * around)
    return fmt::format("summer break in {}", month_name(low));
  if (ratio && *ratio >= kPeakFactor) return fmt::format("winter peak x{:.1f}, {}", *ratio, peak);
  if (ratio && *ratio > 0.0 && 1.0 / *ratio >= kPeakFactor)
    return fmt::format("summer peak x{:.1f}, {}", 1.0 / *ratio, peak);
  return "flat";
}

std::string day_label(const DayValues& day) {
  double sum = 0.0;
  int present = 0;
  int peak = -1;
  for (int h = 0; h < 24; ++h) {
    if (std::isnan(day[h])) continue;
    sum += day[h];
    ++present;
    if (peak < 0 || day[h] > day[peak]) peak = h;  // the earliest of equal highs
  }
  if (present == 0) return "no hours";
  const double mean = sum / present;
  if (!(mean > 0.0)) return "flat";
  const double factor = day[peak] / mean;
  if (factor < kHourPeakFactor) return "flat";

  // The high hours around the peak: those nearer the peak than the mean, across midnight too.
  const double high = mean * (1.0 + factor) / 2.0;
  const auto is_high = [&](int h) { return !std::isnan(day[h]) && day[h] >= high; };
  int first = peak, length = 1;
  while (length < 24 && is_high((first + 23) % 24)) first = (first + 23) % 24, ++length;
  while (length < 24 && is_high((first + length) % 24)) ++length;
  if (length < kPeriodHours)
    return fmt::format("{} peak x{:.1f}, {:02}:00", time_of_day(peak), factor, peak);
  double period = 0.0;
  for (int i = 0; i < length; ++i) period += day[(first + i) % 24];
  // Named by its middle: a period centred in working hours is daytime use, one centred late in
  // the evening is evening use, anything else runs through the night.
  const int middle = (first + length / 2) % 24;
  const char* name = middle >= 7 && middle < 18    ? "daytime"
                     : middle >= 18 && middle < 22 ? "evening"
                                                   : "night load";
  return fmt::format("{} x{:.1f}, {:02}-{:02}", name, period / length / mean, first,
                     (first + length) % 24);
}

namespace {

// Weekends this far below weekdays (each the mean of its typical days' hours) fall away.
constexpr double kWeekendFactor = 0.6;
// Weekdays of the summer months this far below those of spring and autumn, when weekends fall
// away too, are a school's holidays: the weeks out of term look like weekends. Heating and
// cooling move winter and summer, which the comparison with the shoulder seasons leaves out.
constexpr double kTermFactor = 0.85;

}  // namespace

std::string week_words(std::span<const HourSlot> slots, std::span<const double> share) {
  // The mean hour of each typical day, NaN for one without hours.
  std::array<double, TypicalDays::kDays> sum{}, count{};
  for (std::size_t c = 0; c < slots.size() && c < share.size(); ++c) {
    if (!slots[c].typical_day || !std::isfinite(share[c])) continue;
    sum[*slots[c].typical_day] += share[c];
    ++count[*slots[c].typical_day];
  }
  std::array<double, TypicalDays::kDays> level{};
  for (std::size_t d = 0; d < level.size(); ++d)
    level[d] = count[d] > 0 ? sum[d] / count[d] : kMissing;
  const auto day = [&](std::size_t season, std::size_t type) {
    return level[season * TypicalDays::kDayTypes + type];
  };
  constexpr std::size_t kWinter = 0, kSpring = 1, kSummer = 2, kAutumn = 3;
  constexpr std::size_t kWeekday = 0, kWeekend = 1;

  std::vector<std::string> words;
  double weekdays = 0.0, weekends = 0.0;
  int both = 0;
  for (std::size_t season = 0; season < TypicalDays::kSeasons; ++season) {
    if (std::isnan(day(season, kWeekday)) || std::isnan(day(season, kWeekend))) continue;
    weekdays += day(season, kWeekday);
    weekends += day(season, kWeekend);
    ++both;
  }
  bool term_time = false;
  if (both > 0 && weekdays > 0.0 && weekends < kWeekendFactor * weekdays) {
    const double shoulder = (day(kSpring, kWeekday) + day(kAutumn, kWeekday)) / 2.0;
    term_time = shoulder > 0.0 && day(kSummer, kWeekday) < kTermFactor * shoulder;
    words.emplace_back(term_time ? "term-time only" : "weekdays only");
  }
  // A season that dominates, its days weighed as in the week; a school's summer is its holiday.
  const auto season_level = [&](std::size_t season) {
    return (5.0 * day(season, kWeekday) + 2.0 * day(season, kWeekend)) / 7.0;
  };
  const double winter = season_level(kWinter), summer = season_level(kSummer);
  if (!term_time && winter > 0.0 && summer > 0.0) {
    if (winter >= kPeakFactor * summer)
      words.push_back(fmt::format("winter peak x{:.1f}", winter / summer));
    else if (summer >= kPeakFactor * winter)
      words.push_back(fmt::format("summer peak x{:.1f}", summer / winter));
  }
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

namespace {

// The peak that tells two clusters with one label apart: the hour of the mean day (a daily or
// typical-days run), else the month.
std::string peak_qualifier(std::uint64_t rating, const ClusterSummary& summary,
                           const RunDetails& details) {
  if (rating >= 1 && rating <= details.day_by_rating.size()) {
    const DayValues day = mean_day(details.hours, details.day_by_rating[rating - 1].share);
    int peak = -1;
    for (int h = 0; h < 24; ++h)
      if (!std::isnan(day[h]) && (peak < 0 || day[h] > day[peak])) peak = h;
    return peak < 0 ? std::string("no hours") : fmt::format("peak {:02}:00", peak);
  }
  return "peak " + peak_month_word(summary.peak_cooling_month);
}

void qualify_shared(std::map<std::uint64_t, std::string>& labels,
                    const std::function<std::string(std::uint64_t)>& qualifier) {
  std::map<std::string, int> uses;
  for (const auto& [rating, label] : labels) ++uses[label];
  for (auto& [rating, label] : labels)
    if (uses[label] > 1) label += ", " + qualifier(rating);
}

}  // namespace

std::map<std::uint64_t, std::string> cluster_labels(const ClusterSummaries& summaries,
                                                    const RunDetails& details) {
  std::map<std::uint64_t, std::string> labels;
  std::map<std::uint64_t, const ClusterSummary*> of;
  for (const auto& [rating, summary] : summaries) {
    labels[rating] = cluster_label(rating, summary, details);
    of[rating] = &summary;
  }
  qualify_shared(labels, [&](std::uint64_t rating) {
    return peak_qualifier(rating, *of.at(rating), details);
  });
  qualify_shared(labels, [](std::uint64_t rating) { return cluster_key(rating); });
  return labels;
}

std::string cluster_label(std::uint64_t rating, const ClusterSummary& summary,
                          const RunDetails& details) {
  if (rating >= 1 && rating <= details.day_by_rating.size()) {
    // A daily or typical-days run is labelled by its mean day, and typical days add the week
    // and the seasons.
    const std::vector<double>& share = details.day_by_rating[rating - 1].share;
    std::string label = day_label(mean_day(details.hours, share));
    if (std::string words = week_words(details.hours, share); !words.empty()) label += ", " + words;
    return label;
  }
  return cluster_label(summary);
}

}  // namespace tuq::cli
