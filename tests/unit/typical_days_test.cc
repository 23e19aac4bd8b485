// Typical days: which season and day type a date falls in, the holiday list, and the means of
// the readings over days of 23 and 25 hours.

#include "io/typical_days.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/reading_totals.h"
#include "io/timestamp.h"

namespace tuq {
namespace {

std::int32_t day_of(int y, int m, int d) {
  return static_cast<std::int32_t>(days_from_civil(y, m, d));
}

TEST(TypicalDaysTest, EachDateFallsInItsSeasonAndDayType) {
  const TypicalDays typical({day_of(2024, 12, 25), day_of(2024, 5, 27)});
  struct Case {
    int y, m, d;
    const char* day;
  };
  for (const Case& c : {
           Case{2024, 1, 1, "Dec-Feb weekday"},    // a Monday: no holiday unless listed
           Case{2024, 2, 29, "Dec-Feb weekday"},   // leap day, Thursday
           Case{2024, 3, 1, "Mar-May weekday"},    // the spring's first day
           Case{2024, 3, 31, "Mar-May weekend"},   // Sunday of 23 hours
           Case{2024, 5, 27, "Mar-May weekend"},   // a listed Monday
           Case{2024, 6, 1, "Jun-Aug weekend"},    // Saturday
           Case{2024, 8, 30, "Jun-Aug weekday"},   // Friday
           Case{2024, 10, 27, "Sep-Nov weekend"},  // Sunday of 25 hours
           Case{2024, 11, 30, "Sep-Nov weekend"},  // Saturday
           Case{2024, 12, 1, "Dec-Feb weekend"},   // December opens the winter: Sunday
           Case{2024, 12, 25, "Dec-Feb weekend"},  // a listed Wednesday
           Case{1969, 12, 31, "Dec-Feb weekday"},  // before the epoch: Wednesday
           Case{1970, 1, 3, "Dec-Feb weekend"},    // Saturday
       }) {
    const std::size_t at = typical.typical_day_of(day_of(c.y, c.m, c.d));
    EXPECT_EQ(TypicalDays::day_name(at), c.day) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(TypicalDays::column_name(0), "Dec-Feb weekday 00");
  EXPECT_EQ(TypicalDays::column_name(3 * 24 + 8), "Mar-May weekend 08");
  EXPECT_EQ(TypicalDays::column_name(TypicalDays::kColumns - 1), "Sep-Nov weekend 23");
}

TEST(TypicalDaysTest, HolidayListReadsDatesAndNamesTheFirstLineThatIsNone) {
  const auto days = holiday_days("# bank holidays\r\n2024-12-25\r\n\n2024-12-26\n2024-12-25");
  ASSERT_TRUE(days) << days.error().message();
  EXPECT_EQ(*days, (std::vector<std::int32_t>{day_of(2024, 12, 25), day_of(2024, 12, 26),
                                              day_of(2024, 12, 25)}));
  for (const auto& [text, line] :
       std::vector<std::pair<std::string, int>>{{"2024-12-25\n25/12/2024\n", 2},
                                                {"2024-12-25 08:00\n", 1},
                                                {"2024-02-30\n", 1},
                                                {"\n\nholiday\n", 3}}) {
    const auto refused = holiday_days(text);
    ASSERT_FALSE(refused) << text;
    EXPECT_NE(refused.error().message().find(fmt::format("Line {} ", line)), std::string::npos)
        << refused.error().message();
  }
  EXPECT_FALSE(holidays_in("/nonexistent/holidays.txt"));
}

// A building that uses 1 kWh a half hour at night and 3 by day, read over both daylight-saving
// days of 2024 and the weeks around them: neither the hour that the spring's 23-hour Sunday
// lacks nor the one the autumn's 25-hour Sunday holds twice (its second pass with other values,
// kept out) may move a mean.
TEST(TypicalDaysTest, DaysOf23And25HoursLeaveEveryHourItsMean) {
  ReadingTotals totals(Period::TypicalDays);
  const std::uint32_t b = totals.building("b");
  const auto usage = [](int hour) { return hour >= 8 && hour < 18 ? 3.0 : 1.0; };
  for (const auto& [month, first, last] : {std::tuple{3, 20, 31}, std::tuple{10, 20, 31}})
    for (int d = first; d <= last; ++d)
      for (int slot = 0; slot < 48; ++slot) {
        const int hour = slot / 2;
        if (month == 3 && d == 31 && hour == 1) continue;  // clocks go forward
        const Minute at = days_from_civil(2024, month, d) * kMinutesPerDay + slot * 30;
        ASSERT_TRUE(totals.add(b, at, usage(hour)));
        if (month == 10 && d == 27 && hour == 1) {
          ASSERT_TRUE(totals.add(b, at, 9.0));  // its second pass
        }
      }
  const auto table = totals.table(0.9);
  ASSERT_TRUE(table) << table.error().message();
  ASSERT_EQ(table->value_columns.size(), TypicalDays::kColumns);
  const auto values = table->buildings.values(0);
  for (std::size_t c = 0; c < TypicalDays::kColumns; ++c) {
    const std::string& name = table->value_columns[c];
    const bool seen = name.starts_with("Mar-May") || name.starts_with("Sep-Nov");
    if (!seen) {
      EXPECT_TRUE(is_missing(values[c])) << name;
      continue;
    }
    EXPECT_DOUBLE_EQ(values[c], 2 * usage(static_cast<int>(c % 24))) << name;
  }
}

}  // namespace
}  // namespace tuq
