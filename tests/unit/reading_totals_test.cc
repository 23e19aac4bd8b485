#include "io/reading_totals.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tuq {
namespace {

struct Reading {
  std::string id;
  Minute at;
  double value;  // NaN: missing
};

Minute minute_of(int y, int mo, int d, int h, int mi) {
  return days_from_civil(y, mo, d) * kMinutesPerDay + h * 60 + mi;
}

// The table as text, "-" for a missing cell: tables compare whole, with their columns.
std::string text(const LoadedBuildings& loaded) {
  std::string out = fmt::format("{}\n", fmt::join(loaded.value_columns, ","));
  for (std::size_t r = 0; r < loaded.buildings.size(); ++r) {
    out += loaded.buildings.building_id(r);
    for (const double v : loaded.buildings.values(r))
      out += is_missing(v) ? std::string(",-") : fmt::format(",{}", v);
    out += '\n';
  }
  return out;
}

std::string table_of(const std::vector<Reading>& readings, Period period, double min_coverage) {
  ReadingTotals totals(period);
  for (const Reading& r : readings) {
    const Status added = totals.add(totals.building(r.id), r.at, r.value);
    EXPECT_TRUE(added.has_value());
  }
  const auto table = totals.table(min_coverage);
  return table ? text(*table) : "failed: " + table.error().message();
}

std::int64_t day_of(Minute at) {
  return at >= 0 ? at / kMinutesPerDay : -((-at + kMinutesPerDay - 1) / kMinutesPerDay);
}

// The same table computed plainly from the readings: the first reading of a building and
// minute counts, a building's interval is its most common step, a month is missing under the
// coverage, an hour is the mean over the days with readings in it.
std::string reference_table(const std::vector<Reading>& readings, Period period,
                            double min_coverage) {
  std::vector<std::string> order;
  std::map<std::string, std::map<Minute, double>> kept;
  for (const Reading& r : readings) {
    if (!kept.contains(r.id)) order.push_back(r.id);
    kept[r.id].try_emplace(r.at, r.value);
  }
  const auto month_of = [](Minute at) {
    int y = 0, m = 0, d = 0;
    civil_from_days(day_of(at), y, m, d);
    return y * 12 + m - 1;
  };
  std::set<int> months;
  for (const auto& [id, minutes] : kept)
    for (const auto& [at, value] : minutes)
      if (!std::isnan(value)) months.insert(month_of(at));
  std::vector<std::string> columns;
  if (period == Period::Month) {
    for (const int m : months) columns.push_back(fmt::format("{:02}-{:04}", m % 12 + 1, m / 12));
  } else {
    for (int h = 0; h < 24; ++h) columns.push_back(fmt::format("{:02}", h));
  }
  std::string out = fmt::format("{}\n", fmt::join(columns, ","));
  for (const std::string& id : order) {
    const std::map<Minute, double>& minutes = kept[id];
    std::map<Minute, int> steps;
    std::optional<Minute> previous;
    for (const auto& [at, value] : minutes) {
      if (previous) ++steps[at - *previous];
      previous = at;
    }
    Minute step = 0;
    int best = 0;
    for (const auto& [s, count] : steps)
      if (count > best) std::tie(step, best) = std::tie(s, count);
    std::vector<std::string> cells;
    if (period == Period::Month) {
      std::map<int, std::pair<double, int>> sums;
      for (const auto& [at, value] : minutes)
        if (!std::isnan(value)) {
          sums[month_of(at)].first += value;
          ++sums[month_of(at)].second;
        }
      for (const int m : months) {
        const auto found = sums.find(m);
        const double slots =
            step > 0 ? days_in_month(m / 12, m % 12 + 1) * 1440.0 / static_cast<double>(step) : 0;
        const bool covered = found != sums.end() && slots > 0 &&
                             static_cast<double>(found->second.second) / slots >= min_coverage;
        cells.push_back(covered ? fmt::format("{}", found->second.first) : "-");
      }
    } else {
      std::array<double, 24> sum{};
      std::array<std::set<std::int64_t>, 24> days;
      for (const auto& [at, value] : minutes)
        if (!std::isnan(value)) {
          const auto hour = static_cast<std::size_t>((at - day_of(at) * kMinutesPerDay) / 60);
          sum[hour] += value;
          days[hour].insert(day_of(at));
        }
      for (std::size_t h = 0; h < 24; ++h)
        cells.push_back(days[h].empty()
                            ? "-"
                            : fmt::format("{}", sum[h] / static_cast<double>(days[h].size())));
    }
    if (std::ranges::all_of(cells, [](const std::string& c) { return c == "-"; })) continue;
    out += id;
    for (const std::string& c : cells) out += "," + c;
    out += '\n';
  }
  return out;
}

// Days that hold readings are kept whatever their order and distance: a month of half-hourly
// readings (a steady run a day, with gaps and out-of-step minutes that break the run), single
// readings decades apart, missing readings and repeats of earlier ones, fed in time order,
// reversed, shuffled and twice over. Values are quarters, so every sum is exact in any order.
TEST(ReadingTotals, ReadingsInAnyOrderGiveTheTableOfAPlainSum) {
  std::mt19937 random(7);
  const auto quarter = [&] { return static_cast<double>(random() % 400) / 4.0; };
  std::vector<Reading> readings;
  for (const std::string id : {"A", "B", "C"}) {
    for (int d = 1; d <= 31; ++d)
      for (int slot = 0; slot < 48; ++slot) {
        if (random() % 50 == 0) continue;  // a gap
        const Minute at = minute_of(2024, 3, d, slot / 2, slot % 2 * 30);
        const bool off_step = random() % 40 == 0;
        readings.push_back({id, at + (off_step ? 7 : 0), random() % 20 == 0 ? NAN : quarter()});
      }
    for (const Minute at : {minute_of(1925, 6, 1, 12, 0), minute_of(1990, 2, 28, 23, 59),
                            minute_of(2024, 3, 5, 0, 0), minute_of(2024, 2, 29, 6, 15)})
      readings.push_back({id, at, quarter()});
  }
  readings.push_back({"D", minute_of(1950, 1, 1, 0, 0), NAN});  // no value: left out
  for (int r = 0; r < 60; ++r) {  // repeats of earlier readings, with other values
    Reading again = readings[random() % readings.size()];
    again.value = quarter();
    readings.push_back(again);
  }

  std::vector<std::vector<Reading>> orders = {readings, readings, readings};
  std::ranges::sort(orders[0], {}, &Reading::at);
  std::ranges::sort(orders[1], std::greater<>(), &Reading::at);
  std::ranges::shuffle(orders[2], random);
  // In time order twice, the second time all repeats (as a second channel of the same meters
  // would be): every day is met again after later ones, its last day too.
  orders.push_back(orders[0]);
  for (Reading again : orders[0]) {
    again.value = quarter();
    orders.back().push_back(again);
  }
  for (const Period period : {Period::Month, Period::HourOfDay}) {
    for (std::size_t o = 0; o < orders.size(); ++o) {
      SCOPED_TRACE(fmt::format("period {}, order {}", static_cast<int>(period), o));
      const std::string table = table_of(orders[o], period, 0.5);
      EXPECT_EQ(table, reference_table(orders[o], period, 0.5));
      EXPECT_EQ(table.find("\nD,"), std::string::npos);
    }
  }
}

// One day's minutes kept as a run while they keep their step, and as bits once they leave it:
// a repeat is found either way.
TEST(ReadingTotals, RepeatsAreFoundInRunsAndOutOfThem) {
  const Minute day = minute_of(2024, 1, 1, 0, 0);
  const struct {
    std::vector<int> minutes;
    std::uint64_t present;
  } cases[] = {
      {{0, 30, 60, 30}, 3},          // a repeat inside the run
      {{0, 30, 60, 0}, 3},           // of its first minute
      {{0, 30, 60, 90, 45, 45}, 5},  // out of step, then a repeat among the bits
      {{60, 0, 60, 30, 0}, 3},       // the second minute before the first
      {{5, 5}, 1},
  };
  for (const auto& c : cases) {
    ReadingTotals totals(Period::Month);
    const std::uint32_t a = totals.building("A");
    for (const int m : c.minutes) ASSERT_TRUE(totals.add(a, day + m, 1.0).has_value());
    EXPECT_EQ(totals.present(), c.present) << fmt::format("{}", fmt::join(c.minutes, " "));
  }
}

}  // namespace
}  // namespace tuq
