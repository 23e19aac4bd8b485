/*
 * Checks the calendar arithmetic and the two readers of time text, parse_iso_timestamp for ISO
 * forms and TimeFormat for a given pattern. Both yield minutes counted from 1970-01-01 00:00, or
 * no value when the text does not fit. Expected times come from minute_of, which rests on
 * days_from_civil, so the first test checks that function on its own.
 */
#include "io/timestamp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tuq {
namespace {

Minute minute_of(int y, int mo, int d, int h, int mi) {
  return days_from_civil(y, mo, d) * kMinutesPerDay + h * 60 + mi;
}

TEST(Timestamp, DaysRoundTripAcrossLeapYearsAndCenturies) {
  // Covers about 2190 years on each side of 1970; the step of 997 is no multiple of a week or a
  // year, so the samples fall on varied dates.
  for (std::int64_t day = -800000; day <= 800000; day += 997) {
    int y = 0, m = 0, d = 0;
    civil_from_days(day, y, m, d);
    EXPECT_EQ(days_from_civil(y, m, d), day);
  }
  // Fixes the origin, since a round trip would still hold if both functions were shifted by the
  // same number of days.
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_in_month(2024, 2), 29);
  EXPECT_EQ(days_in_month(2100, 2), 28);
  EXPECT_EQ(days_in_month(2000, 2), 29);
}

TEST(Timestamp, IsoTextReadsAsTheClockTimeWritten) {
  struct Case {
    const char* text;
    std::optional<Minute> expected;
  };
  // An offset is accepted but not applied, so 13:30+02:00 stays 13:30; seconds are dropped, and
  // 24:00 becomes the next day's midnight.
  const Case cases[] = {
      {"2024-03-05 13:30", minute_of(2024, 3, 5, 13, 30)},
      {"2024-03-05T13:30:59", minute_of(2024, 3, 5, 13, 30)},
      {"2024-03-05T13:30:00.250", minute_of(2024, 3, 5, 13, 30)},
      {"2024-03-05T13:30:00Z", minute_of(2024, 3, 5, 13, 30)},
      {"2024-03-05T13:30+02:00", minute_of(2024, 3, 5, 13, 30)},
      {"2024-03-05T13:30:00-0500", minute_of(2024, 3, 5, 13, 30)},
      {"2024-03-05", minute_of(2024, 3, 5, 0, 0)},
      {"2024-03-05T24:00", minute_of(2024, 3, 6, 0, 0)},
      {"2024-02-30 00:00", std::nullopt},
      {"2024-3-05 13:30", std::nullopt},
      {"2024-03-05 13:60", std::nullopt},
      {"2024-03-05 13:30 ", std::nullopt},
      {"2024-03-05T13:30+2", std::nullopt},
      {"05/03/2024", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_iso_timestamp(c.text), c.expected) << c.text;
}

TEST(Timestamp, FormatsReadTheirFields) {
  struct Case {
    const char* format;
    const char* text;
    std::optional<Minute> expected;
  };
  // The month name may be short or full and in lower case, but letters left over, as in Sepx, make
  // the text fail.
  const Case cases[] = {
      {"%d/%m/%Y %H:%M", "05/03/2024 13:30", minute_of(2024, 3, 5, 13, 30)},
      {"%d/%m/%Y %H:%M", "5/3/2024 7:05", minute_of(2024, 3, 5, 7, 5)},
      {"%d-%b-%Y %H:%M:%S", "05-Mar-2024 13:30:10", minute_of(2024, 3, 5, 13, 30)},
      {"%d %b %Y", "5 september 2024", minute_of(2024, 9, 5, 0, 0)},
      {"%Y%m%d%H%M", "202403051330", minute_of(2024, 3, 5, 13, 30)},
      {"%d/%m/%Y", "05/03/2024+01:00", minute_of(2024, 3, 5, 0, 0)},
      {"%d/%m/%Y", "2024-03-05", std::nullopt},
      {"%d/%m/%Y", "31/02/2024", std::nullopt},
      {"%d %b %Y", "5 Sepx 2024", std::nullopt},
      // Without a day the time is its month's, on the month's first day.
      {"%Y %m", "2024 3", minute_of(2024, 3, 1, 0, 0)},
      {"%b-%Y", "Mar-2024", minute_of(2024, 3, 1, 0, 0)},
      {"%Y %m", "2024 13", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto format = TimeFormat::compile(c.format);
    ASSERT_TRUE(format) << c.format;
    EXPECT_EQ(format->parse(c.text), c.expected) << c.format << " " << c.text;
  }
  // Refused before any text is read: patterns lacking the month or the year, the field %z, and a
  // percent sign with nothing after it.
  for (const char* bad : {"%Y-%d", "%m/%d", "%d/%m/%Y %z", "%d/%m/%Y %"})
    EXPECT_FALSE(TimeFormat::compile(bad)) << bad;
}

}  // namespace
}  // namespace tuq
