#pragma once
// Timestamps of meter readings as minutes on the clock they were written in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tuq {

// Minutes since 1970-01-01 00:00 of the clock time as written; seconds and fractions are
// dropped. A zone suffix ("Z", "+02:00", "-0500") is accepted and ignored: a building's day is
// the day on its own meter's clock, so "08:00+02:00" is hour 8 whatever the offset says.
using Minute = std::int64_t;

inline constexpr Minute kMinutesPerDay = 1440;
// 0001-01-01 00:00, days_from_civil(1, 1, 1) days before 1970: the first minute of the first
// year that a table column (MM-YYYY) can name.
inline constexpr Minute kEarliestMinute = -719162 * kMinutesPerDay;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(int year, int month, int day);
// The date of a day number (inverse of days_from_civil).
void civil_from_days(std::int64_t days, int& year, int& month, int& day);
int days_in_month(int year, int month);

// ISO 8601 date and time: YYYY-MM-DD, then 'T' or ' ', HH:MM, optional :SS and .fraction, an
// optional zone. A date alone reads as its midnight. nullopt for anything else.
std::optional<Minute> parse_iso_timestamp(std::string_view text);

// The part of ISO text after the date's separator, "HH:MM[:SS[.fraction]][zone]", as minutes
// from the start of the day (24:00 is 1440). nullopt for anything else.
std::optional<Minute> parse_iso_time_of_day(std::string_view text);

// A strptime-style pattern of %Y %m %d %H %M %S %b (month name, three letters or full, any
// case) and literal characters; %% is a percent sign. Fields may have fewer digits than their
// width ("1/3/2024" under "%d/%m/%Y"). A zone after the pattern is accepted as in ISO text.
// Without %d a time names its month and is placed on the month's first day.
class TimeFormat {
 public:
  // nullopt for a pattern with another directive or without %Y and %m/%b.
  static std::optional<TimeFormat> compile(std::string_view pattern);
  std::optional<Minute> parse(std::string_view text) const;

 private:
  std::string pattern_;
  bool has_day_ = true;
};

}  // namespace tuq
