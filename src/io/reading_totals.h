#pragma once
// What the readings of a file add up to, per building: for each day that holds a reading its
// sum and count and the minutes that hold one, and per-hour-of-day sums (per typical day, too)
// when the table is of hours. The memory grows with the building-days that hold readings, never
// with the number of readings nor with the time between them, and the table of months or hours is
// made from it at the end.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "io/building_loader.h"
#include "io/id_index.h"
#include "io/period.h"
#include "io/timestamp.h"
#include "io/typical_days.h"

namespace tuq {

class ReadingTotals {
 public:
  // Totals for a table of `period`; `typical` sorts the days into typical days.
  explicit ReadingTotals(Period period, TypicalDays typical = TypicalDays());

  // The building's index, given in order of first appearance. Once channels are summed, an id
  // that holds a NUL byte is "building", NUL, "channel": the index of that channel of the
  // building, whose readings add() adds into the building's.
  std::uint32_t building(std::string_view id);
  // From now on ids with a NUL byte name channels to sum (see building()).
  void sum_channels() { sum_channels_ = true; }
  // Adds a reading of `value` kWh (NaN: a missing reading) to the interval starting at minute
  // `at`, which must not be before kEarliestMinute. A second reading of the same building and
  // minute is counted as repeated and left out. The reading of a channel is a repeat only of
  // that channel's readings; it is added to its building's reading of the minute, and a minute
  // whose channels are all missing is a missing reading. Fails, adding nothing, when the building's
  // readings would span more than kMaxSpanDays: a mistyped year is more likely than a century
  // of readings.
  [[nodiscard]] Status add(std::uint32_t building, Minute at, double value);

  // Readings of a building whose days came out of order (a shuffled file) each meet three
  // places in memory one after the other: the day's place in the map, the day, its minutes.
  // Called for a reading before add(), with stage 0, 1 and 2 in turn a few readings apart,
  // this asks for each of them in time. No effect on the totals.
  void prefetch(std::uint32_t building, Minute at, int stage) const;
  // Whether any building's days came out of order (prefetch() does nothing otherwise).
  bool out_of_order() const { return day_places_used_ > 0; }

  // Counts readings left out as beyond their day's 48 half hours (day-slot codes of the day
  // the clocks go back), for the WARN line of table().
  void leave_out_beyond_day(std::uint64_t count) { beyond_day_ += count; }

  static constexpr std::int64_t kMaxSpanDays = 100 * 366;

  std::size_t buildings() const { return buildings_.size() - channels_; }
  std::uint64_t readings() const { return readings_; }
  std::uint64_t present() const { return present_; }
  std::uint64_t repeated() const { return repeated_; }

  // The table: for months one "MM-YYYY" column per calendar month that holds a reading, in
  // time order, a month's value the sum of its readings, or missing when they cover less than
  // `min_coverage` of its slots at the building's interval (the most common step between its
  // readings); for hours "00".."23", the mean over the days with readings in that hour of the
  // hour's sum; for typical days "Dec-Feb weekday 00".."Sep-Nov weekend 23", the same mean over
  // the days of each typical day. A day of 23 hours thus adds nothing to the hour it lacks, and
  // the hour a day of 25 holds twice keeps its first reading, one hour's worth. Buildings without
  // any value are left out. Logs one WARN line each for repeated readings, months under the
  // coverage and buildings left out. Fails when a month's or an hour's sum is too large for a
  // double (naming the building and the month or hour), for the hours when a building's readings
  // are further apart than an hour, and when no building has a value.
  [[nodiscard]] Result<LoadedBuildings> table(double min_coverage) const;

 private:
  static constexpr std::size_t kWords = (kMinutesPerDay + 63) / 64;
  using Bitmap = std::array<std::uint64_t, kWords>;  // bit m: minute m holds a reading
  static constexpr std::uint32_t kNoBitmap = ~std::uint32_t{0};

  struct Day {
    double sum = 0.0;         // of the present readings, in input order
    std::int32_t number = 0;  // days since 1970-01-01
    std::uint32_t hours = 0;  // bit h: a present reading in hour h
    // The minutes seen (missing readings too) once they are not one run.
    std::uint32_t bitmap = kNoBitmap;
    std::uint16_t present = 0;
    // Without a bitmap, the minutes seen are first, first + step, ... (`count` of them): the
    // readings of a day at a steady interval, as most days have, need no bitmap.
    std::uint16_t first = 0;
    std::uint16_t step = 0;
    std::uint16_t count = 0;
    std::uint8_t typical = 0;  // its typical day, for a table of typical days
  };
  static constexpr std::uint32_t kNoOwner = ~std::uint32_t{0};
  struct Building {
    std::vector<Day> days;  // in order of appearance, which is day order while `ordered`
    std::int32_t first_day = 0;
    std::int32_t last_day = 0;
    std::uint32_t recent = 0;  // the day of the previous reading: readings come in runs
    bool ordered = true;
    // For a channel summed into a building, that building: the channel's days then only mark
    // its minutes, to tell its repeats, and it is no row of the table.
    std::uint32_t owner = kNoOwner;
  };

  // building() for an id whose owner (kNoOwner: none) is known.
  std::uint32_t insert(std::string_view id, std::uint32_t owner);
  // The id for messages: "building/channel" for a channel.
  std::string shown_id(std::uint32_t index) const;
  // add() for a channel summed into its building.
  [[nodiscard]] Status add_channel(std::uint32_t index, Minute at, double value);
  // Fails for a reading that would spread the building's readings over too many years.
  Status too_long(std::uint32_t index, Minute at) const;
  // The building's cell for `day`; null when it would make the span too long.
  Day* day_of(std::uint32_t index, std::int32_t day);
  Day& append_day(std::uint32_t index, std::int32_t day);
  // Marks `minute` of `day` as seen; false when it was seen before.
  bool mark(Day& day, std::uint32_t minute);
  Bitmap& bitmap(std::uint32_t number) {
    return bitmap_pages_[number / kBitmapsPerPage][number % kBitmapsPerPage];
  }
  const Bitmap& bitmap(std::uint32_t number) const {
    return bitmap_pages_[number / kBitmapsPerPage][number % kBitmapsPerPage];
  }
  // The building's days in day order: its own, or sorted into `scratch`.
  std::span<const Day> in_order(const Building& building, std::vector<Day>& scratch) const;
  // Most common step in minutes between readings on `days` (in day order); 0 with fewer than
  // two readings.
  Minute interval(std::span<const Day> days) const;

  Period period_;
  TypicalDays typical_;
  // Hour sums a building keeps: none for months, 24, or 24 per typical day.
  std::size_t hour_width_ = 0;
  IdIndex ids_;
  std::vector<Building> buildings_;
  bool sum_channels_ = false;
  std::size_t channels_ = 0;       // of buildings_, the channels summed into others
  std::vector<double> hour_sums_;  // hour_width_ per building, for a table of hours only
  // Where each day of a building whose days came out of order is: an open-addressing table
  // from (building << 32 | day) to the day's place in the building's days, at most half full.
  struct DayPlace {
    std::uint64_t key = kNoKey;
    std::uint32_t place = 0;
  };
  static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
  // The place of `key`'s day, or null; the free slot to put it in is then `*slot`.
  DayPlace* find_place(std::uint64_t key, DayPlace** slot);
  const DayPlace* find_place(std::uint64_t key) const;
  // Fibonacci hashing spreads the consecutive days of a building over the table.
  std::size_t first_slot(std::uint64_t key) const {
    return (key * 0x9E3779B97F4A7C15ULL) >> (64 - std::countr_zero(day_places_.size()));
  }
  void add_place(std::uint64_t key, std::uint32_t place);
  std::vector<DayPlace> day_places_;
  std::size_t day_places_used_ = 0;
  // Pages of bitmaps, so that a bitmap stays where it is as more are added.
  static constexpr std::uint32_t kBitmapsPerPage = 1024;
  std::vector<std::unique_ptr<Bitmap[]>> bitmap_pages_;
  std::uint32_t bitmaps_ = 0;
  std::uint64_t readings_ = 0;
  std::uint64_t present_ = 0;
  std::uint64_t repeated_ = 0;
  // Repeats in the early hours of a Sunday, when clocks go back an hour.
  std::uint64_t repeated_clock_back_ = 0;
  std::uint64_t beyond_day_ = 0;
  std::uint32_t first_repeated_ = 0;
  Minute first_repeated_at_ = 0;
};

}  // namespace tuq
