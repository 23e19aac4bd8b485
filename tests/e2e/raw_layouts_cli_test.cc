// The options that read public data sets as they come, through the binary: each raw form
// pivots to the same table as the tidy long file of the same readings.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "io/timestamp.h"
#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

class RawLayoutsCli : public CliTest {
 protected:
  // The table `pivot` writes of `name` read with `options`; fails the test when it fails.
  std::string pivot(const std::string& name, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"pivot", "-i", name, "--layout", "long", "-o", name + ".out"};
    args.insert(args.end(), options.begin(), options.end());
    const CliRun ran = run(args, "NO_COLOR=1 TUQ_LOG=warn");
    EXPECT_EQ(ran.status, 0) << ran.err;
    return read_text(dir_ / (name + ".out"));
  }
};

TEST_F(RawLayoutsCli, DaySlotCodesReadRaw) {
  // Two buildings, January 2009 half-hourly; the codes of a building in no order.
  std::string tidy = "building_id,timestamp,kwh\n";
  std::string raw;
  std::mt19937 random(3);
  for (const char* id : {"1392", "1001"}) {
    std::vector<std::string> rows;
    for (int i = 0; i < 31 * 48; ++i) {
      const int day = i / 48 + 1, slot = i % 48 + 1;
      const double kwh = (slot + (id[1] == '3' ? 20 : 0)) % 48 / 8.0;
      tidy += fmt::format("{},2009-01-{:02} {:02}:{:02},{}\n", id, day, (slot - 1) / 2,
                          (slot - 1) % 2 * 30, kwh);
      rows.push_back(fmt::format("{} {:03}{:02} {}\n", id, day, slot, kwh));
    }
    std::shuffle(rows.begin(), rows.end(), random);
    for (const std::string& row : rows) raw += row;
  }
  write_text(dir_ / "tidy.csv", tidy);
  write_text(dir_ / "codes.txt", raw);
  const std::string expected = pivot("tidy.csv", {});
  ASSERT_TRUE(expected.starts_with("building_id,01-2009\n1392,")) << expected;
  EXPECT_EQ(pivot("codes.txt", {"--no-header", "--delimiter", " ", "--slot-codes", "2009-01-01",
                                "--id", "1", "--time", "2", "--value", "3"}),
            expected);
}

TEST_F(RawLayoutsCli, YearAndMonthColumnsReadRaw) {
  std::string tidy = "building_id,timestamp,kwh\n";
  std::string raw = "Property,Calendar Year,Month,Use\n";
  for (int b = 0; b < 3; ++b)
    for (int i = 0; i < 12; ++i) {
      const bool missing = i == 4 + b;
      const std::string kwh = fmt::format("{}", 10 * b + i);
      tidy += fmt::format("P{},2021-{:02}-01,{}\n", b, i + 1, missing ? "" : kwh);
      raw += fmt::format("P{},2021,{},{}\n", b, i + 1, missing ? "Not Available" : kwh);
    }
  write_text(dir_ / "tidy.csv", tidy);
  write_text(dir_ / "monthly.csv", raw);
  EXPECT_EQ(pivot("monthly.csv", {"--time", "Calendar Year", "--time", "Month", "--time-format",
                                  "%Y %m", "--missing", "Not Available"}),
            pivot("tidy.csv", {}));
}

// A folder of one file a building, the id only in the file's name: --id-from-file reads it as
// the tidy file; without it the folder is one building (or its readings repeat) and the run
// fails naming the option.
TEST_F(RawLayoutsCli, FolderOfOneFileABuildingReadsTheIdFromTheFileName) {
  std::filesystem::create_directory(dir_ / "meters");
  std::filesystem::create_directory(dir_ / "halves");
  std::string tidy = "building_id,timestamp,kwh\n";
  for (int b = 0; b < 3; ++b) {
    // Each file names its value column its own way.
    std::string file = fmt::format("timestamp,{}\n", b == 1 ? "kW" : "value");
    for (int i = 0; i < 31 * 96; ++i) {
      const int minute = i % 96 * 15;
      const std::string at =
          fmt::format("2024-01-{:02} {:02}:{:02}", i / 96 + 1, minute / 60, minute % 60);
      const double kwh = (b + 1) * 0.25 + (i % 4) * 0.125;
      file += fmt::format("{},{}\n", at, kwh);
      tidy += fmt::format("MT_{:03},{},{}\n", b, at, kwh);
    }
    write_text(dir_ / "meters" / fmt::format("MT_{:03}.csv", b), file);
  }
  write_text(dir_ / "tidy.csv", tidy);
  const std::string expected = pivot("tidy.csv", {});
  ASSERT_TRUE(expected.starts_with("building_id,01-2024\nMT_000,")) << expected;
  const CliRun read =
      run({"pivot", "-i", "meters", "--layout", "columns", "--id-from-file", "-o", "meters.out"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read_text(dir_ / "meters.out"), expected);

  // Two halves of one meter's file with the same header read as one building with repeats,
  // files of the same readings as repeats: either way the run names the option.
  const std::string file = read_text(dir_ / "meters" / "MT_000.csv");
  const std::size_t half = file.find('\n', file.size() / 2) + 1;
  write_text(dir_ / "halves" / "a.csv", file.substr(0, half));
  write_text(dir_ / "halves" / "b.csv", "timestamp,value\n" + file.substr(half));
  write_text(dir_ / "meters" / "MT_001.csv", read_text(dir_ / "meters" / "MT_002.csv"));
  for (const char* folder : {"halves", "meters"}) {
    const CliRun one = run({"pivot", "-i", folder, "--layout", "columns", "-o", "one.out"});
    EXPECT_EQ(one.status, 1) << folder;
    EXPECT_NE(one.err.find("give --id-from-file"), std::string::npos) << one.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "one.out"));
  }
  const CliRun file_input =
      run({"pivot", "-i", "tidy.csv", "--layout", "columns", "--id-from-file", "-o", "one.out"});
  EXPECT_EQ(file_input.status, 1);
  EXPECT_NE(file_input.err.find("tidy.csv is not a folder"), std::string::npos) << file_input.err;
}

TEST_F(RawLayoutsCli, OptionsOutsideTheirLayoutAreRefused) {
  write_text(dir_ / "r.csv", "a,b\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--layout", "columns", "--no-header"}, "--no-header: applies to --layout long"},
      {{"--layout", "slots", "--slot-codes", "2009-01-01"}, "--slot-codes: applies to --layout"},
      {{"--layout", "long", "--slot-codes", "2009-01-01", "--time-format", "%Y%m"}, "not both"},
      {{"--layout", "long", "--slot-codes", "1/1/2009"}, "invalid first day"},
      {{"--layout", "long", "--slot-codes", "2009-01-01", "--interval-label", "end"},
       "names its half hour itself"},
      {{"--missing", "n.a."}, "--missing: applies to meter readings"},
      {{"--layout", "long", "--id-from-file"}, "--id-from-file: applies to --layout columns"},
  };
  for (const auto& [options, message] : cases) {
    std::vector<std::string> args = {"pivot", "-i", "r.csv", "-o", "out.csv"};
    args.insert(args.end(), options.begin(), options.end());
    const CliRun ran = run(args);
    EXPECT_EQ(ran.status, 2) << message;
    EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
  }
}

}  // namespace
}  // namespace tuq::testing
