/*
 * Accumulates meter readings into one cell per building and day, then turns the cells into a table
 * of months or hours. building() gives the index that add() takes; add() finds the day's cell
 * through day_of(), lets mark() decide whether the minute is new, and only then adds to the sums.
 * table() is for the end: it puts the days in order, works out each building's interval and fills
 * its row. Days arriving in order are found by binary search, others through a hash table shared
 * by the buildings, whose entries prefetch() can ask for early.
 */
#include "io/reading_totals.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>

#include "core/log.h"
#include "io/hour_columns.h"

namespace tuq {
namespace {

// Rounds down where plain division rounds towards zero, so times before 1970 land on the right
// day. Minute -30 gives -30 / 1440 = 0, less 1 for a remainder with differing signs: day -1, at
// minute -30 + 1440 = 1410 (23:30).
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

// Undoes month_index(): 24281 is 2023 * 12 + 5, so it gives 24281 % 12 + 1 = 6 and 24281 / 12 =
// 2023, "06-2023".
std::string month_name(int month_index) {
  return fmt::format("{:02}-{:04}", month_index % 12 + 1, month_index / 12);
}

// The day goes through uint32 so that the sign bits of a negative day do not spread over the
// building's half. The key equals kNoKey only for building kNoOwner on day -1, and that number
// stands for no building.
std::uint64_t day_key(std::uint32_t building, std::int32_t day) {
  return (std::uint64_t{building} << 32) | static_cast<std::uint32_t>(day);
}

Failure sum_too_large(std::string_view building, std::string_view where) {
  return Failure(fmt::format(
      "The readings of building '{}' in {} add up to more than a number can hold (about "
      "1.8e308): check the values",
      building, where));
}

}  // namespace

// hour_width_ also tells the kind of table from here on: with 0, for months, hour sums are neither
// allocated nor added to.
ReadingTotals::ReadingTotals(Period period, TypicalDays typical)
    : period_(period),
      typical_(std::move(typical)),
      hour_width_(period == Period::HourOfDay     ? 24
                  : period == Period::TypicalDays ? TypicalDays::kColumns
                                                  : 0) {}

std::uint32_t ReadingTotals::building(std::string_view id) {
  // The last NUL splits the id. shown_id() looks for the last one too, so both agree on where the
  // channel's name begins.
  const std::size_t nul = sum_channels_ ? id.rfind('\0') : std::string_view::npos;
  if (nul == std::string_view::npos) return insert(id, kNoOwner);
  // The building first, so that the rows keep the order in which buildings first appear.
  return insert(id, insert(id.substr(0, nul), kNoOwner));
}

std::uint32_t ReadingTotals::insert(std::string_view id, std::uint32_t owner) {
  // The number from ids_ is the index into buildings_ and, times hour_width_, into hour_sums_, so
  // the three must grow together. A channel gets hour sums as well, which stay zero; without them
  // the sums of later buildings would shift.
  const auto [index, added] = ids_.insert(id);
  if (added) {
    buildings_.emplace_back().owner = owner;
    if (owner != kNoOwner) ++channels_;
    hour_sums_.resize(hour_sums_.size() + hour_width_, 0.0);
  }
  return index;
}

std::string ReadingTotals::shown_id(std::uint32_t index) const {
  std::string id(ids_[index]);
  if (buildings_[index].owner != kNoOwner) id[id.rfind('\0')] = '/';
  return id;
}

ReadingTotals::Day& ReadingTotals::append_day(std::uint32_t index, std::int32_t day) {
  Building& building = buildings_[index];
  std::vector<Day>& days = building.days;
  if (days.size() == days.capacity()) {
    // Doubling while small, then a few weeks or an eighth at a time: across thousands of
    // buildings doubling would leave a third of the memory unused, and a building of one or
    // two days (a million of them) must not cost a year's room.
    const std::size_t size = days.size();
    // Asks for 1, 2, 4 and so on to 64 cells, then 64 more at a time until an eighth is more: 576
    // days get 576 + 72 = 648.
    days.reserve(size < 64 ? std::max<std::size_t>(1, 2 * size)
                           : size + std::max<std::size_t>(64, size / 8));
  }
  if (days.empty()) {
    building.first_day = day;
    building.last_day = day;
  } else {
    building.first_day = std::min(building.first_day, day);
    building.last_day = std::max(building.last_day, day);
  }
  // The place is taken before emplace_back(), while it still equals the size. An out-of-order
  // building must enter it in the map at once, or a later lookup would miss the day and append it
  // again.
  building.recent = static_cast<std::uint32_t>(days.size());
  if (!building.ordered) add_place(day_key(index, day), building.recent);
  Day& added = days.emplace_back();
  added.number = day;
  if (period_ == Period::TypicalDays)
    added.typical = static_cast<std::uint8_t>(typical_.typical_day_of(day));
  return added;
}

// Tries the cheapest lookup first: the previous reading's day, then a binary search or the map.
// The pointer holds only until the building gets its next new day, which may move the cells.
ReadingTotals::Day* ReadingTotals::day_of(std::uint32_t index, std::int32_t day) {
  Building& building = buildings_[index];
  std::vector<Day>& days = building.days;
  if (days.empty()) return &append_day(index, day);
  if (days[building.recent].number == day) return &days[building.recent];
  if (building.ordered) {
    // A day past the last one cannot be held yet, so readings in time order skip the search.
    if (day <= days.back().number) {
      const auto found = std::lower_bound(
          days.begin(), days.end(), day,
          [](const Day& cell, std::int32_t number) { return cell.number < number; });
      if (found != days.end() && found->number == day) {
        building.recent = static_cast<std::uint32_t>(found - days.begin());
        return &*found;
      }
    }
  } else if (const DayPlace* found = find_place(day_key(index, day), nullptr)) {
    building.recent = found->place;
    return &days[found->place];
  }
  // The span counts both ends. Days 0 and 36599 make 36600, which is allowed; day 36600 would make
  // 36601 and is refused. The check precedes every change, so a refused day leaves the building as
  // it was.
  const std::int64_t first = std::min(building.first_day, day);
  const std::int64_t last = std::max(building.last_day, day);
  if (last - first + 1 > kMaxSpanDays) return nullptr;
  if (building.ordered && day < days.back().number) {
    // From here on its days are found through the map, so that days arriving in any order
    // cost a constant each instead of moving every later day.
    building.ordered = false;
    // Enters only the days already held: append_day() sees `ordered` false and adds the new one
    // itself.
    for (std::size_t d = 0; d < days.size(); ++d)
      add_place(day_key(index, days[d].number), static_cast<std::uint32_t>(d));
  }
  return &append_day(index, day);
}

// Each stage reads what the one before asked for: 0 works out the map slot without reading it, 1
// reads the slot to find the day, 2 reads the day to find its bitmap.
void ReadingTotals::prefetch(std::uint32_t index, Minute at, int stage) const {
  const Building& building = buildings_[index];
  if (building.ordered || day_places_.empty()) return;
  const std::int64_t day = floor_div(at, kMinutesPerDay);
  const std::uint64_t key = day_key(index, static_cast<std::int32_t>(day));
  if (stage == 0) {
    __builtin_prefetch(&day_places_[first_slot(key)]);
    return;
  }
  const DayPlace* place = find_place(key);
  if (place == nullptr) return;
  const Day& cell = building.days[place->place];
  if (stage == 1) {
    __builtin_prefetch(&cell);
  } else if (cell.bitmap != kNoBitmap) {
    const auto minute = static_cast<std::size_t>(at - day * kMinutesPerDay);
    // The 1 asks for the word for writing, as mark() may set a bit in it.
    __builtin_prefetch(&bitmap(cell.bitmap)[minute / 64], 1);
  }
}

// Needs a table with slots, which prefetch() checks first. The mask acts as a remainder because
// the size is a power of two, and the probe ends because at least half of the slots are free.
const ReadingTotals::DayPlace* ReadingTotals::find_place(std::uint64_t key) const {
  const std::size_t mask = day_places_.size() - 1;
  for (std::size_t at = first_slot(key);; at = (at + 1) & mask) {
    const DayPlace& here = day_places_[at];
    if (here.key == key) return &here;
    if (here.key == kNoKey) return nullptr;
  }
}

ReadingTotals::DayPlace* ReadingTotals::find_place(std::uint64_t key, DayPlace** slot) {
  if (day_places_.empty()) return nullptr;
  const std::size_t mask = day_places_.size() - 1;
  for (std::size_t at = first_slot(key);; at = (at + 1) & mask) {
    DayPlace& here = day_places_[at];
    if (here.key == key) return &here;
    if (here.key == kNoKey) {
      // Later lookups of this key will probe up to this slot, so the key has to go here.
      if (slot != nullptr) *slot = &here;
      return nullptr;
    }
  }
}

// The key must not be in the table yet, because only a failed lookup sets `free`.
void ReadingTotals::add_place(std::uint64_t key, std::uint32_t place) {
  // Counts the entry about to go in: 512 entries fit in 1024 slots, the 513th makes 2 * 513 = 1026
  // and doubles the table. Starting at 1024 and doubling keeps the size a power of two, which
  // first_slot() needs.
  if (2 * (day_places_used_ + 1) > day_places_.size()) {
    std::vector<DayPlace> old(std::max<std::size_t>(1024, 2 * day_places_.size()));
    // After the swap `old` holds the entries and the member is the larger, empty table. Each entry
    // needs a new slot, since first_slot() depends on the size.
    old.swap(day_places_);
    for (const DayPlace& moved : old)
      if (moved.key != kNoKey) {
        DayPlace* free = nullptr;
        find_place(moved.key, &free);
        *free = moved;
      }
  }
  DayPlace* free = nullptr;
  find_place(key, &free);
  *free = DayPlace{key, place};
  ++day_places_used_;
}

// Readings at 0, 30 and 60 give first 0, step 30 and count 3, and 90 = 0 + 30 * 3 extends the run.
// Another 30 is found in the run and gives false; 150 breaks it, so bits 0, 30, 60 and 90 are set
// from the run and then bit 150.
bool ReadingTotals::mark(Day& day, std::uint32_t minute) {
  if (day.bitmap == kNoBitmap) {
    const auto at = static_cast<std::uint16_t>(minute);
    // The second minute must come after the first, which keeps step above zero for the divisions
    // below.
    if (day.count == 0 || (day.count == 1 && at > day.first) ||
        (day.count >= 2 && minute == day.first + std::uint32_t{day.step} * day.count)) {
      if (day.count == 0) day.first = at;
      if (day.count == 1) day.step = static_cast<std::uint16_t>(at - day.first);
      ++day.count;
      return true;
    }
    // With one reading step is still 0, so count 1 must not reach the remainder.
    const bool in_run =
        minute >= day.first && (day.count == 1 ? minute == day.first
                                               : (minute - day.first) % day.step == 0 &&
                                                     (minute - day.first) / day.step < day.count);
    if (in_run) return false;
    // The minutes leave the run: from now on they are kept as bits.
    if (bitmaps_ % kBitmapsPerPage == 0)
      bitmap_pages_.push_back(std::make_unique<Bitmap[]>(kBitmapsPerPage));
    // From here the bitmap alone tells the minutes seen. first, step and count are no longer kept
    // up, so code that reads them must test for kNoBitmap first, as interval() does.
    day.bitmap = bitmaps_++;
    Bitmap& bits = bitmap(day.bitmap);
    for (std::uint32_t k = 0, m = day.first; k < day.count; ++k, m += day.step)
      bits[m / 64] |= std::uint64_t{1} << (m % 64);
  }
  std::uint64_t& word = bitmap(day.bitmap)[minute / 64];
  const std::uint64_t bit = std::uint64_t{1} << (minute % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  return true;
}

namespace {

// Whether a minute of day `day` falls where a clock going back repeats an hour: before 04:00 on
// a Sunday of March, April (the south) or October, November (the north).
bool in_clock_back_hours(std::int64_t day, std::uint32_t minute) {
  // Day 3, 1970-01-04, was a Sunday: (3 + 4) % 7 = 0.
  if (minute >= 4 * 60 || (day + 4) % 7 != 0) return false;  // 1970-01-01 was a Thursday
  int year = 0, month = 0, date = 0;
  civil_from_days(day, year, month, date);
  return month == 3 || month == 4 || month == 10 || month == 11;
}

}  // namespace

// The first time in the message is the midnight that starts the earliest day held, not the time of
// a reading.
Status ReadingTotals::too_long(std::uint32_t index, Minute at) const {
  return fail(fmt::format(
      "Building '{}' has readings more than {} years apart ({} and {}): check the times",
      shown_id(index), kMaxSpanDays / 366,
      minute_text(std::int64_t{buildings_[index].first_day} * kMinutesPerDay), minute_text(at)));
}

// Works on two cells: the channel's own day, which only tells repeats, and the building's day,
// which gets the value.
Status ReadingTotals::add_channel(std::uint32_t index, Minute at, double value) {
  const std::int64_t day = floor_div(at, kMinutesPerDay);
  const auto minute = static_cast<std::uint32_t>(at - day * kMinutesPerDay);
  Day* const own = day_of(index, static_cast<std::int32_t>(day));
  if (own == nullptr) return too_long(index, at);
  ++readings_;
  if (!mark(*own, minute)) {
    if (repeated_++ == 0) {
      first_repeated_ = index;
      first_repeated_at_ = at;
    }
    if (in_clock_back_hours(day, minute)) ++repeated_clock_back_;
    return {};
  }
  // The minute is already marked for the channel, so a later value for it is a repeat. The
  // building's cell is not marked, so another channel can still give the minute a value.
  if (std::isnan(value)) return {};
  const std::uint32_t owner = buildings_[index].owner;
  Day* const found = day_of(owner, static_cast<std::int32_t>(day));
  if (found == nullptr) return too_long(owner, at);
  Day& cell = *found;
  // Counts channel values, while cell.present counts minutes: two channels with a value at 10:00
  // add 2 here and 1 there, so they do not inflate the month's coverage.
  ++present_;
  // The building's minutes are those with a value in some channel: the first one counts the
  // minute's reading, the others add to it.
  if (mark(cell, minute)) ++cell.present;
  cell.sum += value;
  cell.hours |= std::uint32_t{1} << (minute / 60);
  // In a table of plain hours `typical` stays 0, so building 3 at minute 810 (13:30) adds to 3 *
  // 24 + 0 + 13 = 85.
  if (hour_width_ > 0)
    hour_sums_[owner * hour_width_ + std::size_t{cell.typical} * 24 + minute / 60] += value;
  return {};
}

Status ReadingTotals::add(std::uint32_t index, Minute at, double value) {
  if (buildings_[index].owner != kNoOwner) return add_channel(index, at, value);
  const std::int64_t day = floor_div(at, kMinutesPerDay);
  const auto minute = static_cast<std::uint32_t>(at - day * kMinutesPerDay);
  Day* const found = day_of(index, static_cast<std::int32_t>(day));
  if (found == nullptr) return too_long(index, at);
  Day& cell = *found;
  ++readings_;
  // Marking comes before the test for NaN, so the first reading of a minute wins even when it is
  // missing.
  if (!mark(cell, minute)) {
    if (repeated_++ == 0) {
      first_repeated_ = index;
      first_repeated_at_ = at;
    }
    if (in_clock_back_hours(day, minute)) ++repeated_clock_back_;
    return {};
  }
  if (std::isnan(value)) return {};
  ++present_;
  cell.sum += value;
  ++cell.present;
  // Readings of the same hour set the same bit, so table() counts the day once for that hour.
  cell.hours |= std::uint32_t{1} << (minute / 60);
  if (hour_width_ > 0)
    hour_sums_[index * hour_width_ + std::size_t{cell.typical} * 24 + minute / 60] += value;
  return {};
}

std::span<const ReadingTotals::Day> ReadingTotals::in_order(const Building& building,
                                                            std::vector<Day>& scratch) const {
  if (building.ordered) return building.days;
  // Sorts a copy, because the map's entries point at places in the unsorted days. The span is good
  // until `scratch` is filled again.
  scratch.assign(building.days.begin(), building.days.end());
  std::sort(scratch.begin(), scratch.end(),
            [](const Day& a, const Day& b) { return a.number < b.number; });
  return scratch;
}

// Missing readings count too, since they are marked like the others. Readings at 0, 30, 60 and 120
// give step 30 twice and 60 once, so 30.
Minute ReadingTotals::interval(std::span<const Day> days) const {
  std::map<Minute, std::uint64_t> steps;
  Minute previous = 0;
  bool any = false;
  const auto step_to = [&](Minute at) {
    if (any) ++steps[at - previous];
    previous = at;
    any = true;
  };
  // `previous` carries over from one day to the next, so the step across midnight counts as well.
  for (const Day& day : days) {
    const Minute start = Minute{day.number} * kMinutesPerDay;
    if (day.bitmap == kNoBitmap) {
      for (std::uint32_t k = 0, m = day.first; k < day.count; ++k, m += day.step)
        step_to(start + m);
      continue;
    }
    const Bitmap& bits = bitmap(day.bitmap);
    // word & (word - 1) clears the lowest set bit, so minutes come out ascending: bit 6 of word 1
    // is minute 70.
    for (std::size_t w = 0; w < kWords; ++w)
      for (std::uint64_t word = bits[w]; word != 0; word &= word - 1)
        step_to(start + static_cast<Minute>(w * 64 + std::countr_zero(word)));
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

Result<LoadedBuildings> ReadingTotals::table(double min_coverage) const {
  if (repeated_ > 0)
    log::warn(
        "{} repeated reading(s) (same building and time) were left out, the first one kept "
        "(first: building '{}' at {}){}",
        repeated_, shown_id(first_repeated_), minute_text(first_repeated_at_),
        repeated_clock_back_ == 0
            ? std::string()
            : fmt::format("; {} of them in the early hours of a Sunday in spring or autumn, the "
                          "hour a day repeats when the clocks go back (daylight saving), whose "
                          "first pass is kept",
                          repeated_clock_back_));
  if (beyond_day_ > 0)
    log::warn(
        "{} reading(s) of half-hour slots 49 and 50 were left out: the day the clocks go back "
        "(daylight saving) has 50 half hours, and its repeated hour is counted once",
        beyond_day_);

  std::vector<std::string> columns;
  std::vector<int> month_of_slot;
  std::vector<int> month_columns;  // month index of each column
  if (period_ == Period::Month) {
    // The set holds each month once and in time order. A month with only missing readings gets no
    // column.
    std::set<int> months;
    for (const Building& building : buildings_)
      if (building.owner == kNoOwner)
        for (const Day& day : building.days)
          if (day.present > 0) months.insert(month_index(day.number));
    for (const int m : months) {
      columns.push_back(month_name(m));
      month_of_slot.push_back(m % 12 + 1);
      month_columns.push_back(m);
    }
  } else {
    for (std::size_t c = 0; c < hour_width_; ++c) {
      columns.push_back(period_ == Period::HourOfDay ? hour_column_name(static_cast<int>(c))
                                                     : TypicalDays::column_name(c));
      month_of_slot.push_back(0);
    }
  }

  LoadedBuildings loaded{
      BuildingTable(month_of_slot), columns, std::vector<CellIssues>(columns.size()), {}, {}, {}};
  std::uint64_t months_under = 0;
  std::uint64_t buildings_under = 0;
  std::uint64_t left_out = 0;
  std::string first_left_out;
  std::vector<Day> scratch;
  std::vector<std::uint64_t> days_with;  // per hour column: the days with a reading in it
  for (std::uint32_t b = 0; b < buildings_.size(); ++b) {
    if (buildings_[b].owner != kNoOwner) continue;  // in its building's readings
    const std::string_view id = ids_[b];
    const std::span<const Day> days = in_order(buildings_[b], scratch);
    const Minute step = interval(days);
    const std::span<double> slots = loaded.buildings.open_row();
    bool any = false;
    if (hour_width_ > 0) {
      // A building with a single reading has step 0 and passes.
      if (step > 60)
        return fail(fmt::format(
            "Building '{}' has a reading every {} minutes: an hour-of-day profile needs "
            "readings of an hour or finer",
            id, step));
      days_with.assign(hour_width_, 0);
      for (const Day& day : days)
        for (std::size_t h = 0; h < 24; ++h)
          days_with[std::size_t{day.typical} * 24 + h] += (day.hours >> h) & 1U;
      for (std::size_t c = 0; c < hour_width_; ++c) {
        if (days_with[c] == 0) continue;
        // Divides by days, not readings: half hours of 0.5 and 0.7 on one day and 1.0 and 0.8 on
        // another make 3.0 over 2 days, 1.5 for the hour.
        const double sum = hour_sums_[b * hour_width_ + c];
        if (!std::isfinite(sum))
          return std::unexpected(sum_too_large(id, period_ == Period::HourOfDay
                                                       ? fmt::format("hour {:02}", c)
                                                       : "'" + TypicalDays::column_name(c) + "'"));
        slots[c] = sum / static_cast<double>(days_with[c]);
        any = true;
      }
    } else {
      // Sums in day order, so that the result does not depend on the order of the rows.
      std::map<int, std::pair<double, std::uint64_t>> by_month;
      for (const Day& day : days) {
        if (day.present == 0) continue;
        auto& [sum, count] = by_month[month_index(day.number)];
        sum += day.sum;
        count += day.present;
      }
      // Runs before the coverage test, so a sum too large fails even in a month that would have
      // counted as missing.
      for (const auto& [m, sum_count] : by_month)
        if (!std::isfinite(sum_count.first))
          return std::unexpected(sum_too_large(id, month_name(m)));
      bool under = false;
      for (std::size_t c = 0; c < month_columns.size(); ++c) {
        const auto found = by_month.find(month_columns[c]);
        if (found == by_month.end()) continue;
        const int m = month_columns[c];
        // A 30-day month at a step of 30 minutes has 30 * 1440 / 30 = 1440 slots, so 1080 readings
        // cover 0.75. A single reading gives step 0 and coverage 0, which any min_coverage above 0
        // turns down.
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
    // The row is not committed, and only the first such id is kept, for the warning.
    if (!any) {
      if (left_out++ == 0) first_left_out = id;
      continue;
    }
    loaded.buildings.commit_row(id);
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
              left_out, period_ == Period::Month ? "month" : "hour", first_left_out);
  if (loaded.buildings.empty())
    return fail(period_ == Period::Month
                    ? fmt::format("No building has a month whose readings cover at least {} of "
                                  "it (--min-coverage)",
                                  min_coverage)
                    : std::string("No building has a reading with a value"));
  return loaded;
}

}  // namespace tuq
