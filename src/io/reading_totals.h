#pragma once
// What the readings of a file add up to, per building: per-day sums and counts, the minutes
// that hold a reading, and per-hour-of-day sums. The memory grows with buildings times days,
// never with the number of readings, and the table of months or hours is made from it at the
// end.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/failure.h"
#include "io/building_loader.h"
#include "io/timestamp.h"

namespace tuq {

// The columns of the table made from readings.
enum class Period { Month, HourOfDay };

class ReadingTotals {
 public:
  // The building's index, given in order of first appearance.
  std::uint32_t building(std::string_view id);
  // Adds a reading of `value` kWh (NaN: a missing reading) to the interval starting at minute
  // `at`. A second reading of the same building and minute is counted as repeated and left out.
  // Fails, adding nothing, when the building's readings would span more than kMaxSpanDays: one
  // mistyped year would otherwise cost memory for every day in between.
  [[nodiscard]] Status add(std::uint32_t building, Minute at, double value);

  static constexpr std::int64_t kMaxSpanDays = 100 * 366;

  std::size_t buildings() const { return buildings_.size(); }
  std::uint64_t readings() const { return readings_; }
  std::uint64_t present() const { return present_; }

  // The table of `period`: for months one "MM-YYYY" column per calendar month that holds a
  // reading, in time order, a month's value the sum of its readings, or missing when they
  // cover less than `min_coverage` of its slots at the building's interval (the most common
  // step between its readings); for hours "00".."23", the mean over the days with readings
  // in that hour of the hour's sum. Buildings without any value are left out. Logs one WARN
  // line each for repeated readings, months under the coverage and buildings left out. Fails
  // for the hours when a building's readings are further apart than an hour, and when no
  // building has a value.
  [[nodiscard]] Result<LoadedBuildings> table(Period period, double min_coverage) const;

 private:
  static constexpr std::size_t kWords = (kMinutesPerDay + 63) / 64;
  struct Day {
    std::array<std::uint64_t, kWords> seen{};  // minutes with a reading, missing ones too
    double sum = 0.0;                          // of the present readings
    std::uint32_t present = 0;
    std::uint32_t hours = 0;  // bit h: a present reading in hour h
  };
  struct Building {
    std::string id;
    std::int64_t first_day = 0;
    std::vector<Day> days;  // first_day, first_day + 1, ...
    std::array<double, 24> hour_sum{};
    Day* last = nullptr;  // the day of the previous reading: readings come in runs
    std::int64_t last_day = 0;
  };
  // The building's cell for `day`; null when it would make the span too long.
  Day* day_of(Building& building, std::int64_t day);
  // Most common step in minutes between the building's readings; 0 with fewer than two.
  static Minute interval(const Building& building);

  std::vector<Building> buildings_;
  std::unordered_map<std::string, std::uint32_t> index_;
  std::uint64_t readings_ = 0;
  std::uint64_t present_ = 0;
  std::uint64_t repeated_ = 0;
  std::string first_repeated_;
  Minute first_repeated_at_ = 0;
};

}  // namespace tuq
