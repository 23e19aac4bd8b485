// The readers of meter readings, one table per layout, read from memory through load_input:
// the table each input gives (or the failure that names its cause and line), and the warnings
// a run should see.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "io/input_layout.h"
#include "io/line_chunks.h"
#include "io/timestamp.h"
#include "support/log_capture.h"

namespace tuq {
namespace {

// The table as text, "-" for a missing cell, or "failed: " and the failure's chain.
std::string read_table(const std::string& input, const ReadOptions& options) {
  // A fresh stream for each call lets a caller read the same text again, as the chunk test does
  // after adding a row.
  std::istringstream in(input);
  const auto loaded = load_input(in, options);
  // The chain is joined from the outer cause to the inner one, so a filter on an absent column
  // reads "Cannot apply --filter: Column 'channel' not found". Expected failures have to be
  // written in that order.
  if (!loaded) return fmt::format("failed: {}", fmt::join(loaded.error().chain(), ": "));
  // The column names come first, so a test on the table also checks which months or hours it has
  // and their order.
  std::string out = fmt::format("{}\n", fmt::join(loaded->value_columns, ","));
  // Rows keep the order in which the table holds its buildings; nothing is sorted here, so a case
  // also checks the order of the buildings.
  for (std::size_t r = 0; r < loaded->buildings.size(); ++r) {
    // The id is written as it is, without quotes. An id that holds a comma therefore shows up in
    // expected text as "Hall, north,1", which is one id and one value.
    out += loaded->buildings.building_id(r);
    for (const double v : loaded->buildings.values(r))
      out += is_missing(v) ? std::string(",-") : fmt::format(",{}", v);
    out += '\n';
  }
  return out;
}

// Cases are written as brace lists, so the order of the fields matters. Leaving out the last one
// means no warning is expected, which run_cases checks as strictly as an expected one.
struct Case {
  const char* name;
  // An empty pair of braces in a case gives an empty function, meaning that the layout's options
  // are used unchanged.
  std::function<void(ReadOptions&)> options;  // on top of the layout with no coverage bound
  std::string input;
  // A table has to match in full. A failure needs to match only up to the end of this text, so a
  // case may stop before the column name or the hint that follows.
  std::string expected;           // the table, or "failed: ..." (a prefix of the failure)
  const char* warning = nullptr;  // a WARN line that must contain this
};

// Each case gets its own options, log capture and read, so neither a setting nor a warning carries
// over to the next. EXPECT is used throughout, so one failing case does not stop those after it.
void run_cases(Layout layout, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // All cases share the same few checks below, so without the name a failure would not tell
    // which case it came from.
    SCOPED_TRACE(c.name);
    ReadOptions options;
    options.layout = layout;
    // A few readings cover little of their month; the coverage has cases of its own.
    options.min_coverage = 0.0;
    // This runs after the two settings above so that a case can override them, as the coverage
    // cases do with 0.9. The test for an empty function is needed because calling one throws
    // std::bad_function_call.
    if (c.options) c.options(options);
    // The capture has to exist before the read, since the warnings to be checked are logged while
    // the input is loaded.
    testing::LogCapture log;
    const std::string got = read_table(c.input, options);
    // The prefix in the expected text chooses the check: a failure is compared by its beginning, a
    // table by equality. If loading succeeds where a failure is expected, the table is printed
    // instead.
    if (c.expected.starts_with("failed: "))
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
    else
      EXPECT_EQ(got, c.expected);
    if (c.warning) {
      bool warned = false;
      // The text has to stand in a line that itself begins with WARN; the same words logged at
      // another level do not count. Further warnings beside the expected one are accepted.
      for (const std::string& line : log.lines())
        warned = warned || (line.starts_with("WARN") && line.find(c.warning) != std::string::npos);
      EXPECT_TRUE(warned) << fmt::format("{}", fmt::join(log.lines(), "\n"));
    } else {
      // A case that names no warning must log none, and this holds for the cases that end in a
      // failure too.
      EXPECT_EQ(log.count("WARN"), 0u) << fmt::format("{}", fmt::join(log.lines(), "\n"));
    }
  }
}

void name(ReadOptions& options, ReadingColumn column, std::string value) {
  // The enumerator's value is the index into the columns, so it has to stay within their number.
  options.columns[static_cast<std::size_t>(column)] = std::move(value);
}

// Readings of `id` every `step` minutes from `first` (ISO "YYYY-MM-DD HH:MM") for `count`
// steps, each of `value`, as long rows.
std::string long_rows(const std::string& id, int year, int month, int day, int step, int count,
                      double value = 1) {
  // With a step of 720 there are two readings a day, so 62 fill the 31 days of January. In the
  // coverage cases 20 readings of the 58 that February 2024 can hold are about 0.34, and 10 of 62
  // are about 0.16, both under the bound of 0.9.
  std::string rows;
  const Minute start = days_from_civil(year, month, day) * kMinutesPerDay;
  for (int i = 0; i < count; ++i) {
    // The product is taken in Minute rather than int. Counting from the start makes the rows run
    // over midnight and month ends without special care.
    const Minute at = start + Minute{i} * step;
    int y = 0, m = 0, d = 0;
    // Division truncates toward zero, so the day and the time of day come out right only for times
    // from day zero onward. For example, step 720 and i = 3 give 2160 minutes after the start: one
    // day and 720 minutes, written as 12:00 on the second day.
    civil_from_days(at / kMinutesPerDay, y, m, d);
    rows += fmt::format("{},{:04}-{:02}-{:02} {:02}:{:02},{}\n", id, y, m, d,
                        at % kMinutesPerDay / 60, at % 60, value);
  }
  return rows;
}

// Worked sums for the less plain cases: when clocks go back, 1 + 2 + 8 = 11, as the 4 repeats
// 02:30. For hours of the day, hour 00 sums to 2 on the first day and 6 on the second, a mean of
// 4, and hour 01 has 2 and 4, a mean of 3.
TEST(ReadingReaders, LongLayout) {
  const std::string header = "id,time,kwh\n";
  run_cases(
      Layout::Long,
      {
          {"months summed per building, buildings in order of first reading",
           {},
           header + "B,2024-01-31 23:30,1\nA,2024-01-01 00:00,2\nA,2024-02-01T00:00:00,3\n"
                    "B,2024-02-10 12:00,4.5\n",
           "01-2024,02-2024\nB,1,4.5\nA,2,3\n"},
          {"columns named in another order",
           [](ReadOptions& o) {
             // The three names pick their columns out of a header in another order, and the "note"
             // column between them is not read. The values 1 and 2 then give 3 for M1.
             name(o, ReadingColumn::Id, "meter");
             name(o, ReadingColumn::Time, "at");
             name(o, ReadingColumn::Value, "kwh");
           },
           "kwh,at,note,meter\n1,2024-03-01 00:00,x,M1\n2,2024-03-02 00:00,y,M1\n",
           "03-2024\nM1,3\n"},
          {"a time that ends its interval belongs to the minute before",
           [](ReadOptions& o) { o.interval_label = IntervalLabel::End; },
           header + "A,2024-02-01 00:00,1\nA,2024-02-01 00:30,2\n", "01-2024,02-2024\nA,1,2\n"},
          {"missing readings are no readings",
           {},
           header + "A,2024-01-01 00:00,NA\nA,2024-01-01 00:30,\nA,2024-01-01 01:00, nan \n"
                    "A,2024-01-01 01:30,null\nA,2024-01-01 02:00,2\n",
           "01-2024\nA,2\n"},
          {"a repeated building and time keeps its first reading",
           {},
           header + "A,2024-01-01 00:00,1\nA,2024-01-01 00:30,2\nA,2024-01-01 00:00,7\n",
           "01-2024\nA,3\n",
           "1 repeated reading(s)"},
          // Clock time as written: the hour that repeats when clocks go back is read twice at
          // the same minutes, whatever offsets it carries; the first reading counts.
          {"the hour that repeats when clocks go back",
           {},
           header + "A,2024-10-27T01:30+02:00,1\nA,2024-10-27T02:30+02:00,2\n"
                    "A,2024-10-27T02:30+01:00,4\nA,2024-10-27T03:30+01:00,8\n",
           "10-2024\nA,11\n",
           "first: building 'A' at 2024-10-27 02:30"},
          {"the hour skipped when clocks go forward is a gap, not a failure",
           {},
           header + "A,2024-03-31 01:30,1\nA,2024-03-31 03:00,2\n",
           "03-2024\nA,3\n"},
          {"a filter keeps its rows only, spaces around the cell ignored",
           [](ReadOptions& o) {
             // Only the cells are padded in this input, not the filter's value. The export row
             // with 50 has to stay out of A's sum, which is 1.
             o.filter = ColumnFilter{"channel", "import"};
           },
           "id,time,channel,kwh\nA,2024-01-01 00:00, import ,1\nA,2024-01-01 00:30,export,50\n"
           "B,2024-01-01 00:00,import,2\n",
           "01-2024\nA,1\nB,2\n"},
          {"decimal commas with semicolons, lines above the header skipped",
           [](ReadOptions& o) {
             // The semicolon leaves the comma free for decimals: split at commas, "1,25" would
             // become two fields unless it were quoted.
             o.delimiter = ';';
             o.decimal_comma = true;
             // The count covers exactly the two lines before "id;time;kwh"; the next line is taken
             // as the header.
             o.skip_lines = 2;
           },
           "Export of meter data\nsite 4\nid;time;kwh\nA;2024-01-01 00:00;1,25\n",
           "01-2024\nA,1.25\n"},
          {"a time format reads day-first dates",
           [](ReadOptions& o) { o.time_format = "%d/%m/%Y %H:%M"; },
           header + "A,31/01/2024 23:30,1\nA,1/2/2024 0:00,2\n", "01-2024,02-2024\nA,1,2\n"},
          {"quoted ids may hold the delimiter",
           {},
           header + "\"Hall, north\",2024-01-01 00:00,1\n",
           "01-2024\nHall, north,1\n"},
          {"hours of the day: the mean over the days of each hour's sum",
           [](ReadOptions& o) { o.period = Period::HourOfDay; },
           header + "A,2024-01-01 00:00,1\nA,2024-01-01 00:30,1\nA,2024-01-01 01:00,2\n"
                    "A,2024-01-02 00:00,3\nA,2024-01-02 00:30,3\nA,2024-01-02 01:00,4\n",
           "00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19,20,21,22,23\n"
           "A,4,3,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-\n"},
          {"a month under the coverage is missing", [](ReadOptions& o) { o.min_coverage = 0.9; },
           header + long_rows("A", 2024, 1, 1, 720, 62) + long_rows("A", 2024, 2, 1, 720, 20),
           "01-2024,02-2024\nA,62,-\n", "1 month(s) of 1 building(s)"},
          {"a building without a covered month is left out",
           [](ReadOptions& o) { o.min_coverage = 0.9; },
           header + long_rows("A", 2024, 1, 1, 720, 62) + long_rows("B", 2024, 1, 1, 720, 10),
           "01-2024\nA,62\n", "left out (first: 'B')"},
          // Failures name the cause, and the line counted from the top of the file.
          {"a time that is not ISO",
           {},
           header + "A,2024-01-01 00:00,1\nA,31/01/2024 01:00,2\n",
           "failed: Line 3: cannot read the time '31/01/2024 01:00' in column 'time' (expected "
           "ISO 8601"},
          {"a day that does not exist",
           {},
           header + "A,2024-02-30 00:00,1\n",
           "failed: Line 2: cannot read the time '2024-02-30 00:00'"},
          {"an empty time", {}, header + "A,,1\n", "failed: Line 2: cannot read the time ''"},
          {"a time not in the format given", [](ReadOptions& o) { o.time_format = "%d/%m/%Y"; },
           header + "A,2024-01-01,1\n",
           "failed: Line 2: cannot read the time '2024-01-01' in column 'time' (not in the "
           "--time-format given)"},
          {"a value that is text",
           {},
           header + "A,2024-01-01 00:00,1\n\nA,2024-01-01 00:30,1.5 kWh\n",
           "failed: Line 4: the value '1.5 kWh' in column 'kwh' is not a number"},
          {"a value with a decimal comma",
           {},
           "id,time,kwh\nA,2024-01-01 00:00,\"1,5\"\n",
           "failed: Line 2: the value '1,5' in column 'kwh' is not a number (a missing reading "
           "is an empty cell, Null, NA or NaN); for decimal commas give --decimal-comma"},
          {"an infinite value",
           {},
           header + "A,2024-01-01 00:00,1e400\n",
           "failed: Line 2: the value '1e400' in column 'kwh' is not a finite number"},
          {"a row too short",
           {},
           header + "A,2024-01-01 00:00\n",
           "failed: Line 2: found 2 field(s), but the columns read need 3"},
          {"a quote that does not close",
           {},
           header + "\"A,2024-01-01 00:00,1\n",
           "failed: Line 2: a quoted field starts on this line but does not end on it"},
          {"a column that is not there",
           [](ReadOptions& o) { name(o, ReadingColumn::Value, "energy"); }, header,
           "failed: Column 'energy' not found in the header on line 1 (columns: id, time, kwh)"},
          {"a header too narrow for the defaults",
           {},
           "id\nA\n",
           "failed: The header on line 1 has 1 column(s); the readings need more"},
          {"a filter column that is not there",
           [](ReadOptions& o) {
             // The header has no such column, so the read fails before any row matters; the input
             // here is the header alone.
             o.filter = ColumnFilter{"channel", "import"};
           },
           header, "failed: Cannot apply --filter: Column 'channel' not found"},
          {"a filter that keeps nothing",
           [](ReadOptions& o) {
             // The only row belongs to A, so the filter drops everything. That is expected to be a
             // failure of its own, not an empty table.
             o.filter = ColumnFilter{"id", "Z"};
           },
           header + "A,2024-01-01 00:00,1\n", "failed: No row has 'Z' in column 'id' (--filter)"},
          {"no header", {}, "", "failed: The input ends before its header (line 1)"},
          {"no reading with a value",
           {},
           header + "A,2024-01-01 00:00,NA\n",
           "failed: No reading with a value found in the input"},
      });
}

// In this layout the time of a reading is put together from the date in its row and the time of
// day in the header. Slot labels follow the same interval rule as times: with end labels, 0:00
// closes the row's own day, so 31 January stays in January.
TEST(ReadingReaders, SlotsLayout) {
  // Two slots a day keep the sums short: A has 1 + 2 = 3 in January and 4 + 8 = 12 in February.
  // B's empty 12:00 cell adds nothing to its 5, and with no February row its second cell is
  // missing.
  const std::string header = "id,date,0:00,12:00\n";
  run_cases(
      Layout::Slots,
      {
          {"a row is a building-day, its slots summed into the day's month",
           {},
           header + "A,2024-01-31,1,2\nB,2024-01-31,5,\nA,2024-02-01,4,8\n",
           "01-2024,02-2024\nA,3,12\nB,5,-\n"},
          {"a date with a time of day names its whole day",
           {},
           header + "A,2024-01-31 23:00,1,2\n",
           "01-2024\nA,3\n"},
          {"columns that are not times of day are left alone",
           [](ReadOptions& o) { name(o, ReadingColumn::Date, "day"); },
           "id,kind,day,total,08:00:00,20:00\nA,GC,2024-01-01,99,1,2\n", "01-2024\nA,3\n"},
          {"with end labels 0:00 closes the day and 24:00 is read",
           [](ReadOptions& o) { o.interval_label = IntervalLabel::End; },
           "id,date,12:00,0:00\nA,2024-01-31,1,2\n", "01-2024\nA,3\n"},
          {"with start labels 24:00 starts nothing",
           {},
           "id,date,0:00,24:00\nA,2024-01-31,1,100\n",
           "01-2024\nA,1\n"},
          {"a title line and day-first dates",
           [](ReadOptions& o) {
             o.skip_lines = 1;
             // The format given for times reads the date column here, so it holds no hours or
             // minutes.
             o.time_format = "%d/%m/%Y";
           },
           "Half-hourly data\n" + header + "A,31/01/2024,1,2\n", "01-2024\nA,3\n"},
          {"a day given twice keeps the first",
           {},
           header + "A,2024-01-31,1,2\nA,2024-01-31,10,20\n",
           "01-2024\nA,3\n",
           "2 repeated reading(s)"},
          {"a filter on a category column",
           [](ReadOptions& o) {
             // The date has to be named because "kind" stands between it and the id in this
             // header.
             name(o, ReadingColumn::Date, "date");
             o.filter = ColumnFilter{"kind", "GC"};
           },
           "id,kind,date,0:00\nA,GC,2024-01-01,1\nA,CL,2024-01-02,9\n", "01-2024\nA,1\n"},
          {"no slot column",
           {},
           "id,date,total\nA,2024-01-01,5\n",
           "failed: The header on line 1 has no slot column (a time of day such as 0:30 or "
           "13:00)"},
          {"a slot that is text",
           {},
           header + "A,2024-01-01,1,x\n",
           "failed: Line 2: the value 'x' in column '12:00' is not a number"},
          {"a date that cannot be read",
           {},
           header + "A,2024-13-01,1,2\n",
           "failed: Line 2: cannot read the time '2024-13-01' in column 'date'"},
          {"an id that is not UTF-8",
           {},
           header + "\xff,2024-01-01,1,2\n",
           "failed: Line 2: the building id '\xef\xbf\xbd' in column 'id' is not valid UTF-8"},
      });
}

TEST(ReadingReaders, ColumnsLayout) {
  // B2's empty cell in February is a missing reading, so its row ends in "-" while B1 has a value
  // for both months.
  const std::string header = "time,B1,B2\n";
  run_cases(
      Layout::Columns,
      {
          {"a column a building, in header order",
           {},
           header + "2024-01-01 00:00,1,10\n2024-02-01 00:00,2,\n",
           "01-2024,02-2024\nB1,1,2\nB2,10,-\n"},
          {"the time named elsewhere, and the filter column is no building",
           [](ReadOptions& o) {
             // With the time in the last column, the building column stands before it, so
             // buildings are not simply the columns to the right of the time.
             name(o, ReadingColumn::Time, "at");
             // The filter column must not become a building: the expected table holds B1 alone,
             // and the 7 of the export row is not added to it.
             o.filter = ColumnFilter{"channel", "import"};
           },
           "B1,channel,at\n1,import,2024-01-01 00:00\n7,export,2024-01-01 00:00\n",
           "01-2024\nB1,1\n"},
          {"end labels move a reading into the minute before",
           [](ReadOptions& o) { o.interval_label = IntervalLabel::End; },
           header + "2024-02-01 00:00,1,2\n", "01-2024\nB1,1\nB2,2\n"},
          {"a time given twice keeps its first row",
           {},
           header + "2024-01-01 00:00,1,2\n2024-01-01 00:00,3,4\n",
           "01-2024\nB1,1\nB2,2\n",
           "2 repeated reading(s)"},
          {"no building column",
           {},
           "time\n2024-01-01 00:00\n",
           "failed: The header on line 1 has no building column beside the time"},
          {"a building named in bytes that are not UTF-8",
           {},
           "time,\xff\n",
           "failed: The header on line 1: column 2 names a building '\xef\xbf\xbd' that is not "
           "valid UTF-8"},
          {"a row shorter than the header",
           {},
           header + "2024-01-01 00:00,1\n",
           "failed: Line 2: found 2 field(s), but the columns read need 3"},
          {"a time before the year 1",
           {},
           header + "0000-12-31 23:00,1,2\n",
           "failed: Line 2: the time '0000-12-31 23:00' in column 'time' is before the year 1"},
          {"a time whose end label moves it before the year 1",
           [](ReadOptions& o) { o.interval_label = IntervalLabel::End; },
           header + "0001-01-01 00:00,1,2\n",
           "failed: Line 2: the time '0001-01-01 00:00' in column 'time' ends an interval "
           "(--interval-label end) that begins before the year 1"},
      });
}

}  // namespace
}  // namespace tuq

namespace tuq {
namespace {

// Inputs beyond one chunk of lines: the chunks are parsed apart and merged in order, so a
// building's readings split between chunks add up, and a line number counts every line above
// it, empty ones and those of earlier chunks included, whatever the line ends.
TEST(ReadingReaders, ChunksMergeInOrderAndCountTheLinesAbove) {
  for (const std::string line_end : {"\n", "\r\n", "\r"}) {
    // The line end is given a name because the characters themselves would be unreadable in a
    // failure message.
    SCOPED_TRACE(line_end == "\n" ? "LF" : line_end == "\r\n" ? "CRLF" : "CR");
    std::string input = "id,time,note,kwh" + line_end;
    const std::string note(100, 'n');  // to make the input span a few chunks
    // The number of the last line written so far, starting with the header as 1. It has to grow
    // with each line end added below, since the final check derives the failing line from it.
    std::uint64_t line = 1;
    // Two buildings a minute apart through January and February, 0.25 kWh each reading.
    constexpr int kDays = 60;
    for (int minute = 0; minute < kDays * 1440; minute += 1) {
      const int day = minute / 1440;
      // Days count from 0: day 30 is 31 January, day 31 is 1 February and day 59 is 29 February,
      // so the 60 days fill both months of 2024 exactly.
      const std::string date =
          day < 31 ? fmt::format("2024-01-{:02}", day + 1) : fmt::format("2024-02-{:02}", day - 30);
      const std::string time = fmt::format("{} {:02}:{:02}", date, minute % 1440 / 60, minute % 60);
      // Even minutes go to A and odd ones to B, so each has a reading every 2 minutes and both are
      // spread over the whole input, whichever chunk a line falls into.
      input += fmt::format("{},{},{},0.25{}", minute % 2 == 0 ? "A" : "B", time, note, line_end);
      ++line;
      // This holds for minute 0 and then at every multiple up to 80056, giving 9 empty lines
      // scattered over the input. Together with the header and 86400 rows, the count ends at
      // 86410.
      if (minute % 10007 == 0) {
        input += line_end;
        ++line;
      }
    }
    // ASSERT ends the test here, because with a smaller input the checks below could pass without
    // any merging of chunks.
    ASSERT_GT(input.size(), 2 * kLineChunkBytes);
    ReadOptions options;
    options.layout = Layout::Long;
    // January has 44640 minutes, so each building has 22320 readings of 0.25, which is 5580;
    // February's 41760 minutes give 5220. A quarter is exact in binary, so the sums do not depend
    // on how chunks are split. Both months are full, so the coverage bound left at its default
    // removes nothing.
    EXPECT_EQ(read_table(input, options), "01-2024,02-2024\nA,5580,5220\nB,5580,5220\n");

    // The bad row is added only after the good input has been read, and it comes last, so its line
    // number depends on the counts of all the chunks before it.
    input += "A,2024-03-01 00:00,,x" + line_end;
    // The whole message is compared here, not a prefix, so it also shows that 'x' brings no hint
    // about decimal commas. The expected line is 86411, one past the count.
    EXPECT_EQ(read_table(input, options),
              fmt::format("failed: Line {}: the value 'x' in column 'kwh' is not a number (a "
                          "missing reading is an empty cell, Null, NA or NaN)",
                          line + 1));
  }
}

}  // namespace
}  // namespace tuq
