#pragma once
// The typical days a building's readings are averaged into: each day of the calendar falls in
// a season (Dec-Feb, Mar-May, Jun-Aug, Sep-Nov) and a day type (weekday, or weekend: Saturday,
// Sunday and the holidays given), and the mean of its hours over the days of each pair is the
// building's typical day of that pair. Dates are those of the meter's clock as written, so a
// daylight-saving day is one day of 23 or 25 hours like any other.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace tuq {

class TypicalDays {
 public:
  static constexpr std::size_t kSeasons = 4;
  static constexpr std::size_t kDayTypes = 2;
  static constexpr std::size_t kDays = kSeasons * kDayTypes;  // typical days
  static constexpr std::size_t kColumns = kDays * 24;

  // `holidays`: days since 1970-01-01 counted as weekend days (any order, repeats allowed).
  explicit TypicalDays(std::vector<std::int32_t> holidays = {});

  // The typical day (0..kDays-1: season-major, weekday before weekend) of day `day`.
  std::size_t typical_day_of(std::int32_t day) const;

  // The name of typical day `typical` ("Dec-Feb weekday") and of its hour's column
  // ("Dec-Feb weekday 08"): column typical * 24 + hour.
  static std::string day_name(std::size_t typical);
  static std::string column_name(std::size_t column);

  const std::vector<std::int32_t>& holidays() const { return holidays_; }

 private:
  std::vector<std::int32_t> holidays_;  // sorted, unique
};

// The dates of a holiday list: one YYYY-MM-DD a line (a trailing "\r", blank lines and lines
// starting with '#' ignored), as days since 1970-01-01. Fails naming the first line that is no
// date.
[[nodiscard]] Result<std::vector<std::int32_t>> holiday_days(std::string_view text);

// The dates of the holiday list in the file at `path`; fails naming the file and the cause.
[[nodiscard]] Result<std::vector<std::int32_t>> holidays_in(const std::string& path);

}  // namespace tuq
