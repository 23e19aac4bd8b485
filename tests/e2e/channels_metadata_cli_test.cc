// Channels and building metadata through the binary: summed channels pivot to the table of
// the written-out sums, split channels to a row each, and a metadata file adds its attributes
// to the per-building table and the report without changing anything else.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

namespace fs = std::filesystem;

class ChannelsMetadataCli : public CliTest {};

TEST_F(ChannelsMetadataCli, ChannelsAreSummedOrSplitAsAsked) {
  std::string channels = "meter,time,channel,kwh\n";
  std::string sums = "meter,time,kwh\n";
  for (const char* id : {"A", "B"})
    for (int i = 0; i < 31 * 24; ++i) {
      const std::string at = fmt::format("2024-01-{:02} {:02}:00", i / 24 + 1, i % 24);
      const double gc = (i % 24 + (id[0] == 'A' ? 0 : 12)) % 24 / 4.0, cl = i % 24 < 6 ? 2.0 : 0.5;
      channels +=
          fmt::format("{},{},GC,{}\n{},{},CL,{}\n{},{},GG,-1\n", id, at, gc, id, at, cl, id, at);
      sums += fmt::format("{},{},{}\n", id, at, gc + cl);
    }
  write_text(dir_ / "channels.csv", channels);
  write_text(dir_ / "sums.csv", sums);
  const auto pivot = [&](const std::string& input, std::vector<std::string> options) {
    std::vector<std::string> args = {"pivot",    "-i",          input, "--layout", "long",
                                     "--period", "hour-of-day", "-o",  "out.csv"};
    args.insert(args.end(), options.begin(), options.end());
    return run(args, "NO_COLOR=1 TUQ_LOG=info");
  };
  ASSERT_EQ(pivot("sums.csv", {}).status, 0);
  const std::string expected = read_text(dir_ / "out.csv");
  const CliRun summed = pivot("channels.csv", {"--sum-channels", "channel=GC,CL"});
  ASSERT_EQ(summed.status, 0) << summed.err;
  EXPECT_EQ(read_text(dir_ / "out.csv"), expected);
  EXPECT_NE(summed.out.find("Channels of column 'channel' (GC, CL) are added up per building and "
                            "time (--sum-channels)"),
            std::string::npos)
      << summed.out;

  const CliRun split = pivot("channels.csv", {"--split-channels", "channel"});
  ASSERT_EQ(split.status, 0) << split.err;
  const std::string rows = read_text(dir_ / "out.csv");
  for (const char* id : {"\nA/GC,", "\nA/CL,", "\nA/GG,", "\nB/GC,", "\nB/CL,", "\nB/GG,"})
    EXPECT_NE(rows.find(id), std::string::npos) << id;
  EXPECT_NE(split.out.find("are kept apart, each a row 'building/channel' (--split-channels)"),
            std::string::npos);

  // Usage errors: both ways at once, a filter on the column of channels, an empty channel.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--sum-channels", "channel", "--split-channels", "channel"},
        {"--sum-channels", "channel", "--filter", "channel=GC"},
        {"--sum-channels", "channel=GC,"}}) {
    SCOPED_TRACE(wrong.front() + " " + wrong.back());
    const CliRun refused = pivot("channels.csv", wrong);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("channel"), std::string::npos) << refused.err;
  }
  // Without either the guard names both.
  const CliRun guarded = pivot("channels.csv", {});
  EXPECT_EQ(guarded.status, 1);
  EXPECT_NE(guarded.err.find("--sum-channels channel"), std::string::npos) << guarded.err;
}

TEST_F(ChannelsMetadataCli, MetadataJoinsTheBuildingsTableAndTheReport) {
  fs::copy_file(fs::path(TUQ_FIXTURES_DIR) / "buildings24.csv", dir_ / "data.csv");
  // Every building but B000003, and one id of no building; a type that needs quoting.
  std::string metadata = "building,type,floor_area\n";
  for (int b = 1; b <= 24; ++b)
    if (b != 3)
      metadata +=
          fmt::format("B{:06},{},{}\n", b, b % 2 == 0 ? "office" : "\"shop, small\"", 100 * b);
  metadata += "B999999,school,50\n";
  write_text(dir_ / "meta.csv", metadata);
  const std::vector<std::string> base = {"cluster", "-i",       "data.csv",   "-c",
                                         "3",       "-o",       "out.json",   "--buildings",
                                         "b.csv",   "--report", "report.html"};
  ASSERT_EQ(run(base).status, 0);
  const std::string plain = read_text(dir_ / "b.csv"), plain_json = read_text(dir_ / "out.json");

  std::vector<std::string> joined = base;
  joined.insert(joined.end(), {"--metadata", "meta.csv"});
  const CliRun ran = run(joined, "NO_COLOR=1 TUQ_LOG=warn");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("1 building(s) have no row in it (first: 'B000003'), their attributes "
                         "left empty; 1 of its id(s) name no building of the run (first: "
                         "'B999999')"),
            std::string::npos)
      << ran.out;
  EXPECT_EQ(read_text(dir_ / "out.json"), plain_json);
  // The table is the plain one with two columns more.
  const std::string table = read_text(dir_ / "b.csv");
  std::string expected;
  std::size_t line = 0;
  for (std::size_t at = 0; at < plain.size(); ++line) {
    const std::size_t end = plain.find('\n', at);
    const std::string row = plain.substr(at, end - at);
    const std::string id = row.substr(0, row.find(','));
    expected += row +
                (line == 0 ? ",type,floor_area"
                 : id == "B000003"
                     ? ",,"
                     : fmt::format(",{},{}",
                                   std::stoi(id.substr(1)) % 2 == 0 ? "office" : "\"shop, small\"",
                                   100 * std::stoi(id.substr(1)))) +
                '\n';
    at = end + 1;
  }
  EXPECT_EQ(table, expected);
  EXPECT_NE(read_text(dir_ / "report.html").find("<th>type</th><th>floor_area</th>"),
            std::string::npos);

  // A building given twice fails the run before anything is written.
  fs::remove(dir_ / "b.csv");
  write_text(dir_ / "meta.csv", "id,type\nB000001,office\nB000001,shop\n");
  const CliRun twice = run(joined);
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("The building 'B000001' has two rows"), std::string::npos) << twice.err;
  EXPECT_FALSE(fs::exists(dir_ / "b.csv"));
  // Without a per-building output there is nothing to join it to.
  EXPECT_NE(run({"cluster", "-i", "data.csv", "-o", "x.json", "--metadata", "meta.csv"}).status, 0);
}

}  // namespace
}  // namespace tuq::testing
