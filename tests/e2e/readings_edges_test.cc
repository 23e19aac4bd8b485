// Meter readings at their edges, on the real binary: cells that are not finite numbers,
// sums beyond a double, identifiers that are not UTF-8, times before the year 1, line ends
// other than LF and quoted fields that run past their line, and readings whose memory must
// follow the days that hold them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

class ReadingsEdges : public CliTest {
 protected:
  // Runs `command` (pivot or cluster) on `csv` as in.csv with `args`, writing out.csv or
  // out.json.
  CliRun on(const std::string& csv, const std::string& command,
            const std::vector<std::string>& args, const std::string& shell_prefix = "") {
    std::filesystem::remove(dir_ / "out.csv");
    std::filesystem::remove(dir_ / "out.json");
    write_text(dir_ / "in.csv", csv);
    std::vector<std::string> all = {command, "-i", "in.csv", "-o",
                                    command == "pivot" ? "out.csv" : "out.json"};
    if (command == "cluster") all.insert(all.end(), {"-c", "2"});
    all.insert(all.end(), args.begin(), args.end());
    if (shell_prefix.empty()) return run(all);
    // Under a limit set in the shell that starts the binary.
    std::string inner = shell_prefix + " exec " + shell_quote(TUQ_CLI_PATH);
    for (const auto& a : all) inner += " " + shell_quote(a);
    return run_shell(inner);
  }
  CliRun run_shell(const std::string& inner) {
    return run_command("env -u TUQ_LOG NO_COLOR=1 bash -c " + shell_quote(inner));
  }
  std::string output() { return read_text(dir_ / "out.csv"); }
  // The run failed with `message` and wrote nothing.
  void expect_refused(const CliRun& ran, const std::string& message) {
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.json"));
  }
};

const std::string kHours =
    "building_id,00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,"
    "19,20,21,22,23\n";

// NaN is a missing reading with a sign too; an infinity, written or from a number beyond a
// double, is refused with its line and column like any other non-number, in every layout.
TEST_F(ReadingsEdges, NanWithASignIsMissingAndInfinitiesAreRefused) {
  for (const std::string cell : {"-nan", "+NaN", "-NaN", " nan ", "N/A"}) {
    SCOPED_TRACE(cell);
    const CliRun ran =
        on("id,time,kwh\nA,2024-01-01 01:00,1.5\nA,2024-01-01 02:00,1\n"
           "A,2024-01-02 01:00," +
               cell + "\nA,2024-01-02 02:00,1\n",
           "pivot", {"--layout", "long", "--period", "hour-of-day"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(output(), kHours + "A,,1.5,1" + std::string(21, ',') + "\n");
  }
  struct Case {
    std::string csv;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"id,time,kwh\nA,2024-01-01 01:00,1\nA,2024-01-01 02:00,inf\n",
       {"--layout", "long"},
       "Line 3: the value 'inf' in column 'kwh' is not a finite number"},
      {"id,time,kwh\nA,2024-01-01 01:00,-Infinity\n",
       {"--layout", "long"},
       "Line 2: the value '-Infinity' in column 'kwh' is not a finite number"},
      {"id;time;kwh\nA;2024-01-01 01:00;1e999\n",
       {"--layout", "long", "--delimiter", ";", "--decimal-comma"},
       "Line 2: the value '1e999' in column 'kwh' is not a finite number"},
      {"id;time;kwh\nA;2024-01-01 01:00;-1,5e400\n",
       {"--layout", "long", "--delimiter", ";", "--decimal-comma"},
       "Line 2: the value '-1,5e400' in column 'kwh' is not a finite number"},
      {"id,date,0:00,0:30\nA,2024-01-01,1,+INF\n",
       {"--layout", "slots"},
       "Line 2: the value '+INF' in column '0:30' is not a finite number"},
      {"time,A,B\n2024-01-01 00:00,1,2\n2024-01-01 00:30,1,1E400\n",
       {"--layout", "columns"},
       "Line 3: the value '1E400' in column 'B' is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    expect_refused(on(c.csv, "pivot", c.args), c.message);
  }
}

// A month's or an hour's sum beyond a double fails pivot and cluster alike, naming the
// building and the month or hour: no table holds an infinity.
TEST_F(ReadingsEdges, SumsBeyondADoubleFailPivotAndClusterAlike) {
  const std::string months =
      "id,time,kwh\nB,2024-01-01 00:00,1\nA,2024-01-01 00:00,1e308\nA,2024-01-02 00:00,1e308\n";
  const std::string hours =
      "id,time,kwh\nA,2024-01-01 05:00,-1e308\nA,2024-01-01 06:00,1\nA,2024-01-02 05:00,-1e308\n"
      "A,2024-01-02 06:00,1\n";
  const std::string month_message =
      "The readings of building 'A' in 01-2024 add up to more than a number can hold";
  const std::string hour_message =
      "The readings of building 'A' in hour 05 add up to more than a number can hold";
  expect_refused(on(months, "pivot", {"--layout", "long", "--min-coverage", "0"}), month_message);
  expect_refused(on(months, "cluster", {"--layout", "long", "--min-coverage", "0"}), month_message);
  expect_refused(on(hours, "pivot", {"--layout", "long", "--period", "hour-of-day"}), hour_message);
  expect_refused(on(hours, "cluster", {"--layout", "long", "--profile", "daily"}), hour_message);
}

// An identifier goes into the documents as text: one that is not UTF-8 is refused with its
// line, a building column's header with the header's.
TEST_F(ReadingsEdges, IdsThatAreNotUtf8AreRefusedWithTheirLine) {
  const std::string bad = "B\xff\xfe";
  const struct {
    std::string csv;
    std::string layout;
    std::string message;
  } cases[] = {
      {"id,time,kwh\nA,2024-01-01 00:00,1\n" + bad + ",2024-01-01 00:00,1\n", "long",
       "Line 3: the building id 'B\xEF\xBF\xBD\xEF\xBF\xBD' in column 'id' is not valid UTF-8"},
      {"id,date,0:00\n" + bad + ",2024-01-01,1\n", "slots",
       "Line 2: the building id 'B\xEF\xBF\xBD\xEF\xBF\xBD' in column 'id' is not valid UTF-8"},
      {"time,A," + bad + "\n2024-01-01 00:00,1,2\n", "columns",
       "The header on line 1: column 3 names a building 'B\xEF\xBF\xBD\xEF\xBF\xBD' that is not "
       "valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    for (const std::string command : {"pivot", "cluster"})
      expect_refused(on(c.csv, command, {"--layout", c.layout, "--min-coverage", "0"}), c.message);
  }
}

// Months are named from the year 1 on: a time before it, or one whose end label places its
// reading before it, fails with its line.
TEST_F(ReadingsEdges, TimesBeforeTheYearOneFailWithTheirLine) {
  const struct {
    std::string csv;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"id,time,kwh\nA,0001-01-01 00:30,1\nA,0000-12-31 23:30,1\n",
       {"--layout", "long"},
       "Line 3: the time '0000-12-31 23:30' in column 'time' is before the year 1"},
      {"id,time,kwh\nA,0001-01-01 00:00,1\n",
       {"--layout", "long", "--interval-label", "end"},
       "Line 2: the time '0001-01-01 00:00' in column 'time' ends an interval "
       "(--interval-label end) that begins before the year 1"},
      {"time,A\n0001-01-01 00:00,1\n",
       {"--layout", "columns", "--interval-label", "end"},
       "Line 2: the time '0001-01-01 00:00' in column 'time' ends an interval"},
      {"id,date,0:30\nA,1/1/0,1\n",
       {"--layout", "slots", "--time-format", "%d/%m/%Y"},
       "Line 2: the time '1/1/0' in column 'date' is before the year 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--min-coverage", "0"});
    expect_refused(on(c.csv, "pivot", args), c.message);
  }
  // The year 1 itself is a year like any other, with end labels too.
  const CliRun first = on("id,time,kwh\nA,0001-01-01 00:30,1\nA,0001-01-01 01:00,2\n", "pivot",
                          {"--layout", "long", "--interval-label", "end", "--min-coverage", "0"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(output(), "building_id,01-0001\nA,3\n");
}

// Lines that end in CR alone or in CR LF read as lines that end in LF, in every layout.
TEST_F(ReadingsEdges, CrAndCrLfLineEndsReadAsLf) {
  const struct {
    std::string csv;
    std::vector<std::string> args;
  } cases[] = {
      {"title\nid,time,kwh\nA,2024-01-01 00:00,1\nB,2024-01-01 00:00,2\n\nA,2024-01-01 00:30,3\n",
       {"--layout", "long", "--skip-lines", "1"}},
      {"id,date,0:00,0:30\nA,2024-01-01,1,2\nB,2024-01-01,3,\n", {"--layout", "slots"}},
      {"time,A,B\n2024-01-01 00:00,1,2\n2024-01-01 00:30,3,4", {"--layout", "columns"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--min-coverage", "0"});
    const CliRun lf = on(c.csv, "pivot", args);
    ASSERT_EQ(lf.status, 0) << lf.err;
    const std::string expected = output();
    for (const std::string end : {"\r", "\r\n"}) {
      std::string csv;
      for (const char ch : c.csv) csv += ch == '\n' ? end : std::string(1, ch);
      const CliRun ran = on(csv, "pivot", args);
      ASSERT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(output(), expected);
    }
  }
  // The line of a bad cell counts CR line ends.
  expect_refused(on("id,time,kwh\rA,2024-01-01 00:00,1\rA,2024-01-01 00:30,x\r", "pivot",
                    {"--layout", "long"}),
                 "Line 3: the value 'x' in column 'kwh' is not a number");
}

// A quoted field may hold the delimiter, not a line break: a line that ends inside a quoted
// field fails on the line where the field starts, with the cause named.
TEST_F(ReadingsEdges, QuotedFieldsThatRunPastTheirLineAreNamed) {
  const std::string cause =
      "a quoted field starts on this line but does not end on it (a quoted field that spans "
      "lines is not supported in readings)";
  const struct {
    std::string csv;
    std::string message;
  } cases[] = {
      {"id,time,kwh\nA,2024-01-01 00:00,1\n\"B\nC\",2024-01-01 00:00,1\n", "Line 3: " + cause},
      {"id,time,kwh\nA,2024-01-01 00:00,\"1\n2\"\nA,2024-01-01 00:30,1\n", "Line 2: " + cause},
      {"id,time,\"kwh\nx\"\nA,2024-01-01 00:00,1\n", "The header on line 1: " + cause},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expect_refused(on(c.csv, "pivot", {"--layout", "long"}), c.message);
  }
  // Quoted fields on one line are read as before.
  const CliRun quoted = on("id,time,kwh\n\"A,1\",2024-01-01 00:00,\"1\"\n", "pivot",
                           {"--layout", "long", "--min-coverage", "0"});
  ASSERT_EQ(quoted.status, 0) << quoted.err;
  EXPECT_EQ(output(), "building_id,01-2024\n\"A,1\",1\n");
}

// Memory follows the days that hold readings: buildings with a reading in 1925 and one in 2024
// and many buildings of one reading each run within a small address space (each cost hundreds
// of megabytes when every day between a building's first and last reading had its cell).
TEST_F(ReadingsEdges, MemoryFollowsTheDaysThatHoldReadings) {
#if defined(TUQ_SANITIZED_BINARY)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so a binary built "
                  "with it cannot start under a virtual-memory limit; the plain build runs this";
#endif
  // Two threads, so that the address space does not grow with the machine's cores.
  const std::string limit = "ulimit -v 250000; export OMP_NUM_THREADS=2;";
  std::string decades = "id,time,kwh\n";
  for (int b = 0; b < 100; ++b)
    decades += "B" + std::to_string(b) + ",1925-03-01 00:00,1\nB" + std::to_string(b) +
               ",2024-03-01 00:00,2\n";
  const CliRun far = on(decades, "pivot", {"--layout", "long", "--min-coverage", "0"}, limit);
  ASSERT_EQ(far.status, 0) << far.err;
  EXPECT_TRUE(output().starts_with("building_id,03-1925,03-2024\nB0,1,2\nB1,1,2\n"));

  std::string many = "id,time,kwh\n";
  for (int b = 0; b < 300000; ++b) many += "M" + std::to_string(b) + ",2024-01-01 00:00,1\n";
  const CliRun ones = on(many, "pivot", {"--layout", "long", "--min-coverage", "0"}, limit);
  ASSERT_EQ(ones.status, 0) << ones.err;
  const std::string table = output();
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 300001);
  EXPECT_TRUE(table.starts_with("building_id,01-2024\nM0,1\nM1,1\n")) << table.substr(0, 50);
}

}  // namespace
}  // namespace tuq::testing
