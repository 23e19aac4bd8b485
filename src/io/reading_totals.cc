#include "io/reading_totals.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>

#include "core/log.h"

namespace tuq {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::string minute_text(Minute at) {
  int year = 0, month = 0, day = 0;
  const std::int64_t days = floor_div(at, kMinutesPerDay);
  civil_from_days(days, year, month, day);
  const auto in_day = static_cast<int>(at - days * kMinutesPerDay);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, month, day, in_day / 60, in_day % 60);
}

// Month number since year 0 (year * 12 + month - 1) of a day number.
int month_index(std::int64_t day) {
  int year = 0, month = 0, d = 0;
  civil_from_days(day, year, month, d);
  return year * 12 + month - 1;
}

}  // namespace

std::uint32_t ReadingTotals::building(std::string_view id) {
  const auto [it, inserted] =
      index_.try_emplace(std::string(id), static_cast<std::uint32_t>(buildings_.size()));
  if (inserted) buildings_.push_back(Building{std::string(id), 0, {}, {}, nullptr, 0});
  return it->second;
}

ReadingTotals::Day* ReadingTotals::day_of(Building& building, std::int64_t day) {
  if (building.last != nullptr && building.last_day == day) return building.last;
  std::vector<Day>& days = building.days;
  if (!days.empty()) {
    const std::int64_t first = std::min(building.first_day, day);
    const std::int64_t last =
        std::max(building.first_day + static_cast<std::int64_t>(days.size()) - 1, day);
    if (last - first + 1 > kMaxSpanDays) return nullptr;
  }
  if (days.empty()) {
    building.first_day = day;
    days.emplace_back();
  } else if (day < building.first_day) {
    days.insert(days.begin(), static_cast<std::size_t>(building.first_day - day), Day{});
    building.first_day = day;
  } else if (const auto at = static_cast<std::size_t>(day - building.first_day);
             at >= days.size()) {
    // Growing by a few weeks at a time keeps the spare capacity small: across thousands of
    // buildings, doubling would leave a third of the memory unused.
    if (at >= days.capacity()) days.reserve(at + 64);
    days.resize(at + 1);
  }
  building.last_day = day;
  building.last = &days[static_cast<std::size_t>(day - building.first_day)];
  return building.last;
}

Status ReadingTotals::add(std::uint32_t index, Minute at, double value) {
  Building& building = buildings_[index];
  const std::int64_t day = floor_div(at, kMinutesPerDay);
  const auto minute = static_cast<std::uint32_t>(at - day * kMinutesPerDay);
  Day* const found = day_of(building, day);
  if (found == nullptr)
    return fail(fmt::format(
        "Building '{}' has readings more than {} years apart ({} and {}): check the times",
        building.id, kMaxSpanDays / 366, minute_text(building.first_day * kMinutesPerDay),
        minute_text(at)));
  Day& cell = *found;
  ++readings_;
  std::uint64_t& word = cell.seen[minute / 64];
  const std::uint64_t bit = std::uint64_t{1} << (minute % 64);
  if ((word & bit) != 0) {
    if (repeated_++ == 0) {
      first_repeated_ = building.id;
      first_repeated_at_ = at;
    }
    return {};
  }
  word |= bit;
  if (std::isnan(value)) return {};
  ++present_;
  cell.sum += value;
  ++cell.present;
  cell.hours |= std::uint32_t{1} << (minute / 60);
  building.hour_sum[minute / 60] += value;
  return {};
}

Minute ReadingTotals::interval(const Building& building) {
  std::map<Minute, std::uint64_t> steps;
  Minute previous = -1;
  for (std::size_t d = 0; d < building.days.size(); ++d) {
    const Day& day = building.days[d];
    for (std::size_t w = 0; w < kWords; ++w) {
      for (std::uint64_t bits = day.seen[w]; bits != 0; bits &= bits - 1) {
        const Minute at = static_cast<Minute>(d) * kMinutesPerDay +
                          static_cast<Minute>(w * 64 + std::countr_zero(bits));
        if (previous >= 0) ++steps[at - previous];
        previous = at;
      }
    }
  }
  Minute best = 0;
  std::uint64_t best_count = 0;
  for (const auto& [step, count] : steps)  // ascending, so a tie keeps the shorter step
    if (count > best_count) {
      best = step;
      best_count = count;
    }
  return best;
}

Result<LoadedBuildings> ReadingTotals::table(Period period, double min_coverage) const {
  if (repeated_ > 0)
    log::warn(
        "{} repeated reading(s) (same building and time) were left out, the first one kept "
        "(first: building '{}' at {})",
        repeated_, first_repeated_, minute_text(first_repeated_at_));

  std::vector<std::string> columns;
  std::vector<int> month_of_slot;
  std::vector<int> month_columns;  // month index of each column
  if (period == Period::Month) {
    std::set<int> months;
    for (const Building& building : buildings_)
      for (std::size_t d = 0; d < building.days.size(); ++d)
        if (building.days[d].present > 0)
          months.insert(month_index(building.first_day + static_cast<std::int64_t>(d)));
    for (const int m : months) {
      columns.push_back(fmt::format("{:02}-{:04}", m % 12 + 1, m / 12));
      month_of_slot.push_back(m % 12 + 1);
      month_columns.push_back(m);
    }
  } else {
    for (int h = 0; h < 24; ++h) {
      columns.push_back(fmt::format("{:02}", h));
      month_of_slot.push_back(0);
    }
  }

  LoadedBuildings loaded{
      BuildingTable(month_of_slot), columns, std::vector<CellIssues>(columns.size()), {}, {}};
  std::uint64_t months_under = 0;
  std::uint64_t buildings_under = 0;
  std::uint64_t left_out = 0;
  std::string first_left_out;
  for (const Building& building : buildings_) {
    const Minute step = interval(building);
    const std::span<double> slots = loaded.buildings.open_row();
    bool any = false;
    if (period == Period::HourOfDay) {
      if (step > 60)
        return fail(fmt::format(
            "Building '{}' has a reading every {} minutes: an hour-of-day profile needs "
            "readings of an hour or finer",
            building.id, step));
      std::array<std::uint64_t, 24> days_with{};
      for (const Day& day : building.days)
        for (int h = 0; h < 24; ++h) days_with[h] += (day.hours >> h) & 1U;
      for (std::size_t h = 0; h < 24; ++h) {
        if (days_with[h] == 0) continue;
        slots[h] = building.hour_sum[h] / static_cast<double>(days_with[h]);
        any = true;
      }
    } else {
      // Sums in day order, so that the result does not depend on the order of the rows.
      std::map<int, std::pair<double, std::uint64_t>> by_month;
      for (std::size_t d = 0; d < building.days.size(); ++d) {
        const Day& day = building.days[d];
        if (day.present == 0) continue;
        auto& [sum, count] =
            by_month[month_index(building.first_day + static_cast<std::int64_t>(d))];
        sum += day.sum;
        count += day.present;
      }
      bool under = false;
      for (std::size_t c = 0; c < month_columns.size(); ++c) {
        const auto found = by_month.find(month_columns[c]);
        if (found == by_month.end()) continue;
        const int m = month_columns[c];
        const double slots_in_month =
            step > 0 ? static_cast<double>(days_in_month(m / 12, m % 12 + 1)) *
                           static_cast<double>(kMinutesPerDay) / static_cast<double>(step)
                     : 0.0;
        const double coverage =
            slots_in_month > 0 ? static_cast<double>(found->second.second) / slots_in_month : 0.0;
        if (coverage < min_coverage) {
          ++months_under;
          under = true;
          continue;
        }
        slots[c] = found->second.first;
        any = true;
      }
      buildings_under += under ? 1 : 0;
    }
    if (!any) {
      if (left_out++ == 0) first_left_out = building.id;
      continue;
    }
    loaded.buildings.commit_row(building.id);
    const std::span<const double> stored = loaded.buildings.values(loaded.buildings.size() - 1);
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (is_missing(stored[c])) ++loaded.cell_issues[c].empty;
  }
  if (months_under > 0)
    log::warn(
        "{} month(s) of {} building(s) have readings for less than {} of their time and count "
        "as missing (--min-coverage)",
        months_under, buildings_under, min_coverage);
  if (left_out > 0)
    log::warn("{} building(s) have no {} with enough readings and are left out (first: '{}')",
              left_out, period == Period::Month ? "month" : "hour", first_left_out);
  if (loaded.buildings.empty())
    return fail(period == Period::Month
                    ? fmt::format("No building has a month whose readings cover at least {} of "
                                  "it (--min-coverage)",
                                  min_coverage)
                    : std::string("No building has a reading with a value"));
  return loaded;
}

}  // namespace tuq
