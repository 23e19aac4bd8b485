/*
 * Checks the short texts that describe a cluster by the shape of its day, week or year. Column
 * names are first turned into hour slots, shares at those slots are averaged into a 24-hour day,
 * and that day or a monthly summary is turned into words. Runs with hours are labelled by their
 * day and runs without by their months. The final step labels a whole set of clusters together and
 * adds detail until the labels differ.
 */
#include "cli/cluster_labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "io/building_table.h"
#include "io/hour_columns.h"
#include "io/typical_days.h"

namespace tuq::cli {
namespace {

// The share must hold at least 24 values, since 24 are copied without a check of its size.
DayValues as_day(const std::vector<double>& share) {
  DayValues day;
  std::copy_n(share.begin(), 24, day.begin());
  return day;
}

// A day at `base` with `level` over the hours [from, to) (wrapping past midnight when to < from).
std::vector<double> day(double base, int from, int to, double level) {
  // Both bounds must lie in 0..23, because h wraps from 23 to 0 and would not meet an end of 24.
  // day(1.0, 22, 6, 3.0) raises hours 22, 23 and 0 to 5; equal bounds raise none.
  std::vector<double> share(24, base);
  for (int h = from; h != to; h = (h + 1) % 24) share[h] = level;
  return share;
}

TEST(DayLabelTest, NamesThePeakOrThePeriodOfUse) {
  struct Case {
    const char* name;
    std::vector<double> share;
    std::string label;
  };
  // The factor is the peak over the day's mean. Here 20 hours at 0.8, three at 1.2 and one at 2.0
  // sum to 21.6, a mean of 0.9, and 2.0 / 0.9 = 2.2.
  std::vector<double> evening = day(0.8, 17, 21, 1.2);
  evening[18] = 2.0;
  // Missing hours count neither in the sum nor in the number of hours: 7 hours at 3.0 and 15 at
  // 1.0 make 36 / 22 = 1.64, and 3.0 / 1.64 = 1.8. Counting them as zeros would give x2.0.
  std::vector<double> gaps = day(1.0, 9, 17, 3.0);
  gaps[3] = gaps[12] = kMissing;  // no member has these hours: the run ends at 12
  // Length decides between a peak and a period: the two-hour run from 06 is named by its first
  // hour, the eight-hour run from 09 by its range, whose end is exclusive. The 1.3 case has a mean
  // of 1.025 and so a factor of about 1.27, which still reads as flat.
  const std::vector<Case> cases = {
      {"short evening peak", evening, "evening peak x2.2, 18:00"},
      {"office hours", day(0.5, 9, 17, 2.0), "daytime x2.0, 09-17"},
      {"night tariff across midnight", day(1.0, 22, 6, 3.0), "night load x1.8, 22-06"},
      {"evening period", day(1.0, 17, 23, 3.0), "evening x2.0, 17-23"},
      {"early morning peak", day(1.0, 6, 8, 2.0), "morning peak x1.8, 06:00"},
      {"gap splits the period", gaps, "morning peak x1.8, 09:00"},
      {"under the peak factor", day(1.0, 12, 14, 1.3), "flat"},
      {"no hours", std::vector<double>(24, kMissing), "no hours"},
      {"all zero", std::vector<double>(24, 0.0), "flat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(day_label(as_day(c.share)), c.label);
  }
}

TEST(DayLabelTest, TakesTheHourFromTheColumnNameNotThePosition) {
  // Only the office hours were kept for the clustering: positions 0.. are hours 07..13; a
  // column that names no hour is no part of the day.
  std::vector<HourSlot> slots;
  for (const char* name : {"07", "08", "09", "10", "11", "12", "13"})
    slots.push_back(*hour_slot_of_column(name));
  EXPECT_FALSE(hour_slot_of_column("note"));
  // The mean covers the seven hours present: 10 / 7 = 1.43, and 4.0 / 1.43 = 2.8. The peak sits at
  // position 5, so taking the position for the hour would report 05:00.
  EXPECT_EQ(day_label(mean_day(slots, std::vector<double>{1.0, 1.0, 1.0, 1.0, 1.0, 4.0, 1.0})),
            "afternoon peak x2.8, 12:00");
}

TEST(DayLabelTest, TypicalDaysMakeTheMeanWeeksDay) {
  // The same hour of a winter weekday (weighing 5) and a winter weekend day (2).
  const std::vector<HourSlot> slots = {*hour_slot_of_column("Dec-Feb weekday 18"),
                                       *hour_slot_of_column("Dec-Feb weekend 18"),
                                       *hour_slot_of_column("Jun-Aug weekend 03")};
  EXPECT_EQ(slots[1].typical_day, std::optional<std::size_t>(1));
  EXPECT_EQ(slots[2].hour, 3);
  // Hour 18 is (5 * 1.0 + 2 * 8.0) / 7 = 3.0. Hour 3 has a single typical day, so its weight
  // cancels and 0.5 comes through unchanged, and an hour without a column stays NaN instead of
  // becoming zero.
  const DayValues day = mean_day(slots, std::vector<double>{1.0, 8.0, 0.5});
  EXPECT_DOUBLE_EQ(day[18], (5.0 * 1.0 + 2.0 * 8.0) / 7.0);
  EXPECT_DOUBLE_EQ(day[3], 0.5);
  EXPECT_TRUE(std::isnan(day[4]));
  const auto days = typical_days(slots, std::vector<double>{1.0, 8.0, 0.5});
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[1].first, "Dec-Feb weekend");
  EXPECT_DOUBLE_EQ(days[1].second[18], 8.0);
  // Hours need two digits in 00..23, and anything before the hour must be a known season and day
  // type.
  for (const char* other : {"24", "7", "Dec-Feb weekday 24", "Dec-Feb midweek 08", "x 08"})
    EXPECT_FALSE(hour_slot_of_column(other)) << other;
}

TEST(ClusterLabelTest, MonthsNameASummerBreakApartFromAWinterPeak) {
  struct Case {
    const char* name;
    std::vector<double> months;  // Jan..Dec
    std::string label;
  };
  // The winter factors fit the mean of November to February over the mean of June to August. For
  // heating that is 16.5 / 2.9 = 5.7. The school year would reach 11.75 / 5.83 = 2.0 by the same
  // measure, so the break has to be recognised ahead of the winter peak. Without a September value
  // no break is reported, and 10 / 5.33 gives x1.9.
  const std::vector<Case> cases = {
      {"school", {12, 12, 11, 10, 10, 9, 4, 4.5, 10, 11, 12, 11}, "summer break in Jul"},
      {"works closed in August",
       {10, 10, 10, 10, 10, 10, 10, 3, 10, 10, 10, 10},
       "summer break in Aug"},
      // Heating: the summer months fall together, so June and September are low too.
      {"heating", {19, 16, 13, 9, 5, 3, 2.6, 3.1, 4.7, 9, 13, 18}, "winter peak x5.7, Jan"},
      {"no September",
       {10, 10, 10, 10, 10, 10, 3, 3, kMissing, 10, 10, 10},
       "winter peak x1.9, Jan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClusterSummary summary;
    summary.peak_cooling_month = 1;
    for (int month = 1; month <= 12; ++month)
      if (!std::isnan(c.months[month - 1]))
        summary.monthly_pattern.emplace_back(month, c.months[month - 1]);
    EXPECT_EQ(cluster_label(summary), c.label);
  }
}

TEST(ClusterLabelTest, TypicalDaysAddTheWeekAndTheSeason) {
  // Per typical day (Dec-Feb, Mar-May, Jun-Aug, Sep-Nov; weekday then weekend) a flat level.
  std::vector<HourSlot> slots;
  // Column names run through the 24 hours of one typical day before the next, so typical * 24 + h
  // must match the order in which share() lays out its levels.
  for (std::size_t typical = 0; typical < TypicalDays::kDays; ++typical)
    for (int h = 0; h < 24; ++h)
      slots.push_back(*hour_slot_of_column(TypicalDays::column_name(typical * 24 + h)));
  const auto share = [](std::array<double, 8> levels) {
    std::vector<double> values;
    for (const double level : levels) values.insert(values.end(), 24, level);
    return values;
  };
  struct Case {
    const char* name;
    std::array<double, 8> levels;
    std::string words;
  };
  // Season factors compare the high season with the low one: 2.0 / 0.5 = 4.0 for storage heating
  // and 1.5 / 0.6 = 2.5 for the cooled shop. The school differs from the office in that its summer
  // weekdays fall from 1.4 to 1.0.
  const std::vector<Case> cases = {
      {"office", {1.3, 0.5, 1.3, 0.5, 1.3, 0.5, 1.3, 0.5}, "weekdays only"},
      {"school", {1.4, 0.5, 1.4, 0.5, 1.0, 0.5, 1.4, 0.5}, "term-time only"},
      {"storage heating", {2.0, 2.0, 1.0, 1.0, 0.5, 0.5, 1.0, 1.0}, "winter peak x4.0"},
      {"cooled shop", {0.6, 0.6, 1.0, 1.0, 1.5, 1.5, 1.0, 1.0}, "summer peak x2.5"},
      {"cooled office",
       {0.8, 0.3, 1.0, 0.4, 2.0, 0.8, 1.0, 0.4},
       "weekdays only, summer peak x2.5"},
      {"every day alike", {1, 1, 1, 1, 1, 1, 1, 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(week_words(slots, share(c.levels)), c.words);
  }
  // The mean day alone says nothing of the week.
  std::vector<HourSlot> mean_day_slots;
  for (int h = 0; h < 24; ++h) mean_day_slots.push_back(HourSlot{h, std::nullopt});
  EXPECT_EQ(week_words(mean_day_slots, std::vector<double>(24, 1.0)), "");
}

TEST(ClusterLabelTest, DailyRunsLabelByTheirDayOthersByTheirMonths) {
  ClusterSummary summary;
  summary.peak_cooling_month = 1;
  for (const int month : {1, 2, 11, 12}) summary.monthly_pattern.emplace_back(month, 30.0);
  for (const int month : {6, 7, 8}) summary.monthly_pattern.emplace_back(month, 10.0);
  RunDetails monthly;
  EXPECT_EQ(cluster_label(1, summary, monthly), "winter peak x3.0, Jan");
  EXPECT_EQ(cluster_label(2, ClusterSummary{}, monthly), "no months");

  RunDetails daily;
  for (int h = 0; h < 24; ++h) daily.hours.push_back(HourSlot{h, std::nullopt});
  // Ratings count from 1, so the first entry belongs to rating 1 and the second to rating 2.
  daily.day_by_rating = {{std::vector<double>(24, 1.0), std::vector<double>(24, 1.0)},
                         {day(5.0, 9, 17, 20.0), day(0.5, 9, 17, 2.0)}};
  EXPECT_EQ(cluster_label(1, ClusterSummary{}, daily), "flat");
  // The label follows the members' own shares, not their kWh.
  EXPECT_EQ(cluster_label(2, summary, daily), "daytime x2.0, 09-17");
}

TEST(ClusterLabelsTest, NoTwoClustersShareALabel) {
  // Three flat years: two peak in January, one in July; a fourth is a winter peak.
  const auto flat = [](int peak) {
    ClusterSummary summary;
    summary.peak_cooling_month = peak;
    for (int month = 1; month <= 12; ++month)
      summary.monthly_pattern.emplace_back(month, month == peak ? 10.5 : 10.0);
    return summary;
  };
  ClusterSummary winter;
  winter.peak_cooling_month = 1;
  for (const int month : {1, 2, 11, 12}) winter.monthly_pattern.emplace_back(month, 30.0);
  for (const int month : {6, 7, 8}) winter.monthly_pattern.emplace_back(month, 10.0);
  // Clusters 1, 2 and 3 would each read "flat". The peak month sets cluster 2 apart, while 1 and 3
  // still collide and therefore also get their numbers. Cluster 4 is unique from the start and
  // keeps its plain label.
  const ClusterSummaries summaries = {{1, flat(1)}, {2, flat(7)}, {3, flat(1)}, {4, winter}};
  const auto labels = cluster_labels(summaries, RunDetails{});
  EXPECT_EQ(labels.at(1), "flat, peak Jan, cluster_1");
  EXPECT_EQ(labels.at(2), "flat, peak Jul");
  EXPECT_EQ(labels.at(3), "flat, peak Jan, cluster_3");
  EXPECT_EQ(labels.at(4), "winter peak x3.0, Jan");

  // Daily runs tell two flat days apart by their peak hour.
  RunDetails daily;
  for (int h = 0; h < 24; ++h) daily.hours.push_back(HourSlot{h, std::nullopt});
  std::vector<double> night(24, 1.0), noon(24, 1.0);
  // One hour at 1.2 among 23 at 1.0 is a factor of about 1.19, too small for a peak label but
  // enough to give the two days different peak hours.
  night[3] = 1.2;
  noon[12] = 1.2;
  daily.day_by_rating = {{night, night}, {noon, noon}};
  const auto days = cluster_labels({{1, ClusterSummary{}}, {2, ClusterSummary{}}}, daily);
  EXPECT_EQ(days.at(1), "flat, peak 03:00");
  EXPECT_EQ(days.at(2), "flat, peak 12:00");
}

}  // namespace
}  // namespace tuq::cli
