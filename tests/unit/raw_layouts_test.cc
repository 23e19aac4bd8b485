// Public data sets as they come: each form is generated from the same readings as a tidy long
// file (id, ISO time, kWh) and must give the same table, so the same groups. The readings are
// multiples of 1/8, whose sums are exact in any order, so a shuffled file sums to the same bits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/input_layout.h"
#include "io/timestamp.h"
#include "support/log_capture.h"

namespace tuq {
namespace {

// The table as text, its rows sorted (a shuffled file names its buildings in another order),
// "-" for a missing cell; or "failed: " and the failure's chain.
std::string read_table(const std::string& input, const ReadOptions& options) {
  std::istringstream in(input);
  const auto loaded = load_input(in, options);
  if (!loaded) return fmt::format("failed: {}", fmt::join(loaded.error().chain(), ": "));
  std::vector<std::string> rows;
  for (std::size_t r = 0; r < loaded->buildings.size(); ++r) {
    std::string row(loaded->buildings.building_id(r));
    for (const double v : loaded->buildings.values(r))
      row += is_missing(v) ? std::string(",-") : fmt::format(",{}", v);
    rows.push_back(row + '\n');
  }
  std::ranges::sort(rows);
  return fmt::format("{}\n{}", fmt::join(loaded->value_columns, ","), fmt::join(rows, ""));
}

ReadOptions long_options() {
  ReadOptions options;
  options.layout = Layout::Long;
  return options;
}

std::string iso(Minute at) {
  int y = 0, m = 0, d = 0;
  civil_from_days(at / kMinutesPerDay, y, m, d);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", y, m, d, at % kMinutesPerDay / 60, at % 60);
}

struct Reading {
  std::string id;
  Minute at;
  std::string kwh;  // "" for a missing reading
};

// Half-hourly readings of three buildings of two shapes (day and night) over January and
// February 2009, with a missing reading here and there.
std::vector<Reading> half_hours() {
  std::vector<Reading> readings;
  const Minute start = days_from_civil(2009, 1, 1) * kMinutesPerDay;
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < 59 * 48; ++i) {
      const int hour = i % 48 / 2;
      const bool day_hour = hour >= 8 && hour < 18;
      const int eighths = (b == 1 ? !day_hour : day_hour) ? 8 + b : 1 + (i % 3);
      readings.push_back({fmt::format("{}", 1000 + b), start + Minute{i} * 30,
                          i % 97 == 5 ? "" : fmt::format("{}", eighths / 8.0)});
    }
  return readings;
}

std::string tidy_long(const std::vector<Reading>& readings) {
  std::string text = "building_id,timestamp,kwh\n";
  for (const Reading& r : readings) text += fmt::format("{},{},{}\n", r.id, iso(r.at), r.kwh);
  return text;
}

template <typename Row>
std::string shuffled_rows(const std::vector<Reading>& readings, Row&& row) {
  std::vector<std::string> rows;
  for (const Reading& r : readings) rows.push_back(row(r));
  std::mt19937 random(7);
  std::shuffle(rows.begin(), rows.end(), random);
  std::string text;
  for (const std::string& r : rows) text += r;
  return text;
}

TEST(RawLayouts, DaySlotCodesWithoutHeaderGiveTheTidyTable) {
  const std::vector<Reading> readings = half_hours();
  const std::int64_t day_one = days_from_civil(2009, 1, 1);
  // `meter DAYCODE kWh`, space-separated, no header, rows in no order, missing readings absent.
  std::string raw = shuffled_rows(readings, [&](const Reading& r) {
    if (r.kwh.empty()) return std::string();
    const std::int64_t day = r.at / kMinutesPerDay - day_one + 1;
    return fmt::format("{} {:03}{:02} {}\n", r.id, day, r.at % kMinutesPerDay / 30 + 1, r.kwh);
  });
  // The day the clocks go back has two more half hours, left out with a word of why.
  raw += "1000 04549 5\n1000 04550 5\n";
  ReadOptions options = long_options();
  options.no_header = true;
  options.delimiter = ' ';
  options.slot_codes_from = day_one;
  options.columns[static_cast<std::size_t>(ReadingColumn::Id)] = "1";
  options.columns[static_cast<std::size_t>(ReadingColumn::Time)] = "2";
  options.columns[static_cast<std::size_t>(ReadingColumn::Value)] = "3";
  testing::LogCapture log;
  const std::string tidy = read_table(tidy_long(readings), long_options());
  ASSERT_EQ(tidy.substr(0, 16), "01-2009,02-2009\n");
  EXPECT_EQ(read_table(raw, options), tidy);
  bool warned = false;
  for (const std::string& line : log.lines())
    warned = warned || line.find("WARN 2 reading(s) of half-hour slots 49 and 50") == 0;
  EXPECT_TRUE(warned) << fmt::format("{}", fmt::join(log.lines(), "\n"));
}

TEST(RawLayouts, TimeSplitOverColumnsGivesTheTidyTable) {
  const std::vector<Reading> readings = half_hours();
  const auto time_options = [](ReadOptions options, std::vector<std::string> time,
                               std::string format) {
    options.columns[static_cast<std::size_t>(ReadingColumn::Time)] = time.front();
    options.more_time_columns.assign(time.begin() + 1, time.end());
    options.time_format = std::move(format);
    return options;
  };
  const std::string tidy = read_table(tidy_long(readings), long_options());

  // Date and time of day in two columns, a day written day first.
  const std::string long_split =
      "meter,date,time,kwh\n" + shuffled_rows(readings, [](const Reading& r) {
        int y = 0, m = 0, d = 0;
        civil_from_days(r.at / kMinutesPerDay, y, m, d);
        return fmt::format("{},{}/{}/{},{}:{:02},{}\n", r.id, d, m, y, r.at % kMinutesPerDay / 60,
                           r.at % 60, r.kwh);
      });
  EXPECT_EQ(
      read_table(long_split, time_options(long_options(), {"date", "time"}, "%d/%m/%Y %H:%M")),
      tidy);

  // The same in the columns layout: neither part of the time is a building.
  std::string columns_split = "date,time,1000,1001,1002\n";
  const std::size_t per_building = readings.size() / 3;
  for (std::size_t i = 0; i < per_building; ++i) {
    const Minute at = readings[i].at;
    int y = 0, m = 0, d = 0;
    civil_from_days(at / kMinutesPerDay, y, m, d);
    columns_split += fmt::format(
        "{:04}-{:02}-{:02},{:02}:{:02},{},{},{}\n", y, m, d, at % kMinutesPerDay / 60, at % 60,
        readings[i].kwh, readings[i + per_building].kwh, readings[i + 2 * per_building].kwh);
  }
  ReadOptions columns;
  columns.layout = Layout::Columns;
  EXPECT_EQ(read_table(columns_split, time_options(columns, {"date", "time"}, "%Y-%m-%d %H:%M")),
            tidy);
}

TEST(RawLayouts, YearAndMonthColumnsWithMissingWordsGiveTheTidyTable) {
  // Monthly readings over two years; "Not Available" where the tidy file has an empty cell.
  std::string tidy = "building_id,timestamp,kwh\n";
  std::string raw = "Site,Calendar Year,Month,Usage (kWh)\n";
  for (int b = 0; b < 4; ++b)
    for (int i = 0; i < 24; ++i) {
      const int year = 2019 + i / 12, month = i % 12 + 1;
      const bool winter = month <= 3 || month >= 10;
      const double kwh = (b % 2 == 0 ? winter : !winter) ? 100 + b : 40 + i;
      const bool missing = (i + b) % 11 == 0;
      const std::string cell = missing ? "" : fmt::format("{}", kwh);
      tidy += fmt::format("S{},{:04}-{:02}-01,{}\n", b, year, month, cell);
      raw += fmt::format("S{},{},{},{}\n", b, year, month, missing ? "Not Available" : cell);
    }
  ReadOptions options = long_options();
  options.columns[static_cast<std::size_t>(ReadingColumn::Time)] = "Calendar Year";
  options.more_time_columns = {"Month"};
  options.time_format = "%Y %m";
  options.missing_words = {"Not available"};
  const std::string expected = read_table(tidy, long_options());
  ASSERT_EQ(expected.substr(0, 8), "01-2019,");
  EXPECT_EQ(read_table(raw, options), expected);
  // Without the word the cell is refused, naming the option.
  options.missing_words.clear();
  EXPECT_TRUE(read_table(raw, options).starts_with("failed: Line 2: the value 'Not Available'"));
}

// What a misread file says: each names the option that reads it.
TEST(RawLayouts, MisreadFilesNameTheFix) {
  struct Case {
    const char* name;
    std::function<void(ReadOptions&)> options;
    std::string input;
    std::string expected;  // a part of the failure
  };
  const std::vector<Case> cases = {
      {"a file without a header",
       {},
       "1392,2009-01-01 00:00,0.14\n1392,2009-01-01 00:30,0.2\n",
       "The header on line 1 reads as a row of readings ('0.14' in its column 3 is a number): "
       "for a file without a header give --no-header"},
      {"day-slot codes without a header",
       [](ReadOptions& o) {
         o.delimiter = ' ';
         o.slot_codes_from = 14245;
       },
       "1392 19503 abc\n1392 19504 0.2\n", "('19503' in its column 2 is a time)"},
      {"a semicolon file read with commas",
       {},
       "id;time;kwh\nA;2024-01-01 00:00;1\n",
       "has 1 column(s); the readings need more; its one column holds ';': give --delimiter ';'"},
      {"a space-separated file with named columns",
       [](ReadOptions& o) { o.columns[static_cast<std::size_t>(ReadingColumn::Time)] = "time"; },
       "id time kwh\nA 2024-01-01T00:00 1\n",
       "Column 'time' not found in the header on line 1 (columns: id time kwh); its one column "
       "holds ' ': give --delimiter ' '"},
      {"slot 00 is no half hour",
       [](ReadOptions& o) {
         o.no_header = true;
         o.slot_codes_from = 14245;
       },
       "A,19500,1\n", "Line 1: cannot read the time '19500' in column '2'"},
      {"day 0 is before day 1",
       [](ReadOptions& o) {
         o.no_header = true;
         o.slot_codes_from = 14245;
       },
       "A,00001,1\n", "Line 1: cannot read the time '00001'"},
      {"a filter in the wrong case lists the values present",
       [](ReadOptions& o) {
         o.filter = ColumnFilter{"channel", "Gc"};
       },
       "id,time,channel,kwh\nA,2024-01-01 00:00,GC,1\nA,2024-01-01 00:00,CL,2\n"
       "A,2024-01-01 00:30,GC,1\n",
       "No row has 'Gc' in column 'channel' (--filter); it holds 'GC', 'CL' (values are matched "
       "as written: --filter channel=GC)"},
      {"a text in the time column",
       [](ReadOptions& o) { o.columns[static_cast<std::size_t>(ReadingColumn::Value)] = "kwh"; },
       "id,tariff,time,kwh\nA,Std,2024-01-01 00:00,1\n",
       "cannot read the time 'Std' in column 'tariff' (text, not a time: name the time column "
       "with --time)"},
      {"a file of one time a row read as long",
       {},
       "time,A,B\n2024-01-01 00:00,5.0,6.0\n",
       "cannot read the time '5.0' in column 'A' (a number, not a time: name the time column with "
       "--time, or read a file of one time a row and a column per building with --layout "
       "columns"},
      {"a row without a header still counts its lines",
       [](ReadOptions& o) {
         o.no_header = true;
         o.skip_lines = 1;
       },
       "title\nA,2024-01-01 00:00,1\nA,2024-01-01 00:30,x\n",
       "Line 3: the value 'x' in column '3'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOptions options = long_options();
    if (c.options) c.options(options);
    const std::string got = read_table(c.input, options);
    EXPECT_NE(got.find(c.expected), std::string::npos) << got;
  }
  // The columns layout names the separator too.
  ReadOptions columns;
  columns.layout = Layout::Columns;
  EXPECT_NE(read_table("time;A;B\n2024-01-01 00:00;1;2\n", columns).find("--delimiter ';'"),
            std::string::npos);
}

// Readings that repeat a building and time by the hundred are more than one series a building:
// the run fails and names what tells them apart, where a few repeats are left out with a WARN.
TEST(RawLayouts, ManyRepeatsFailNamingTheColumnThatDiffers) {
  std::string channels = "id,time,tariff,channel,kwh\n";
  std::string slots = "Customer,Consumption Category,date,0:30,1:00\n";
  std::string same = "id,time,kwh\n";
  for (const char* id : {"A", "B"})
    for (int i = 0; i < 200; ++i) {
      const std::string at = iso(days_from_civil(2024, 1, 1) * kMinutesPerDay + Minute{i} * 30);
      for (const char* channel : {"GC", "CL", "GG"})
        channels += fmt::format("{},{},T1,{},1\n", id, at, channel);
      same += fmt::format("{},{},1\n{},{},2\n", id, at, id, at);
      if (i < 60)
        for (const char* category : {"GC", "CL"})
          slots += fmt::format("{},{},2024-01-{:02},1,2\n", id, category, i % 30 + 1);
    }
  const std::string share = "failed: 800 of 1200 readings (66.7 %) repeat a building and time";
  EXPECT_EQ(read_table(channels, long_options()),
            share +
                ": the rows hold more than one series a building; the column(s) 'channel' "
                "('GC', 'CL', 'GG') tell them apart: keep one series with --filter "
                "channel=GC, add the series up per building and time with --sum-channels "
                "channel, or keep each apart with --split-channels channel");
  EXPECT_TRUE(read_table(same, long_options())
                  .starts_with("failed: 400 of 800 readings (50.0 %) repeat a building and time: "
                               "the rows hold more than one series a building; no other column "
                               "tells them apart"));
  ReadOptions slot_options;
  slot_options.layout = Layout::Slots;
  slot_options.columns[static_cast<std::size_t>(ReadingColumn::Date)] = "date";
  EXPECT_NE(read_table(slots, slot_options)
                .find("the column(s) 'Consumption Category' ('GC', 'CL') tell them apart: keep one "
                      "series with --filter 'Consumption Category=GC'"),
            std::string::npos);
  // One series kept: no repeat at all.
  ReadOptions one = long_options();
  one.filter = ColumnFilter{"channel", "CL"};
  one.min_coverage = 0;
  EXPECT_TRUE(read_table(channels, one).starts_with("01-2024\n"));
}

}  // namespace
}  // namespace tuq
