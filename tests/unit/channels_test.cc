// Several series a building told apart by one column (channels): summed they must give the
// table of a file with the sums written out, split they must give one row per building and
// channel. The readings are multiples of 1/8, whose sums are exact in any order.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/input_layout.h"
#include "io/timestamp.h"
#include "support/log_capture.h"

namespace tuq {
namespace {

// The table as text, its rows sorted, "-" for a missing cell; or "failed: " and the chain.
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

std::string iso(Minute at) {
  int y = 0, m = 0, d = 0;
  civil_from_days(at / kMinutesPerDay, y, m, d);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", y, m, d, at % kMinutesPerDay / 60, at % 60);
}

constexpr const char* kChannels[] = {"GC", "CL", "GG"};

// The reading of building b, channel c at half hour i of January-February 2024, in eighths;
// -1 for a missing one. Now and then one channel misses a reading, and now and then all do.
int eighths(int b, int c, int i) {
  if (i % 89 == 7) return -1;            // every channel
  if (c == 1 && i % 53 == 3) return -1;  // the controlled load alone
  const int hour = i % 48 / 2;
  return c == 0 ? (hour >= 8 && hour < 18 ? 8 + b : 2) : c == 1 ? (hour < 6 ? 12 : 1) : 3 + b;
}

constexpr int kHalfHours = 60 * 48;
const Minute kStart = days_from_civil(2024, 1, 1) * kMinutesPerDay;

std::string cell(int value) { return value < 0 ? std::string() : fmt::format("{}", value / 8.0); }

// Each building's channels, one reading a row, the rows shuffled.
std::string long_channels() {
  std::vector<std::string> rows;
  for (int b = 0; b < 2; ++b)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < kHalfHours; ++i)
        rows.push_back(fmt::format("B{},{},{},{}\n", b, iso(kStart + Minute{i} * 30), kChannels[c],
                                   cell(eighths(b, c, i))));
  std::mt19937 random(5);
  std::shuffle(rows.begin(), rows.end(), random);
  std::string text = "meter,time,channel,kwh\n";
  for (const std::string& row : rows) text += row;
  return text;
}

// The same readings as the user would have written them: GC + CL per building and time, or
// each channel its own building "B0/GC".
std::string written_out(bool summed) {
  std::string text = "meter,time,kwh\n";
  for (int b = 0; b < 2; ++b)
    for (int i = 0; i < kHalfHours; ++i) {
      const int gc = eighths(b, 0, i), cl = eighths(b, 1, i);
      if (summed) {
        const int sum = gc < 0 && cl < 0 ? -1 : std::max(gc, 0) + std::max(cl, 0);
        text += fmt::format("B{},{},{}\n", b, iso(kStart + Minute{i} * 30), cell(sum));
      } else {
        for (int c = 0; c < 2; ++c)
          text += fmt::format("B{}/{},{},{}\n", b, kChannels[c], iso(kStart + Minute{i} * 30),
                              cell(eighths(b, c, i)));
      }
    }
  return text;
}

ReadOptions with_channels(Layout layout, ChannelMode mode, std::string column,
                          std::vector<std::string> values = {"GC", "CL"}) {
  ReadOptions options;
  options.layout = layout;
  options.channels = Channels{mode, std::move(column), std::move(values)};
  return options;
}

TEST(Channels, SummedOrSplitGiveTheTableOfTheWrittenOutSeries) {
  const std::string input = long_channels();
  for (const Period period : {Period::Month, Period::HourOfDay}) {
    SCOPED_TRACE(static_cast<int>(period));
    ReadOptions plain;
    plain.layout = Layout::Long;
    plain.period = period;
    for (const ChannelMode mode : {ChannelMode::Sum, ChannelMode::Split}) {
      SCOPED_TRACE(mode == ChannelMode::Sum ? "sum" : "split");
      const std::string expected = read_table(written_out(mode == ChannelMode::Sum), plain);
      ASSERT_FALSE(expected.starts_with("failed")) << expected;
      ReadOptions options = with_channels(Layout::Long, mode, "channel");
      options.period = period;
      EXPECT_EQ(read_table(input, options), expected);
    }
  }
  // Without a list every channel is kept: three rows a building when split.
  const std::string every =
      read_table(input, with_channels(Layout::Long, ChannelMode::Split, "channel", {}));
  for (const char* id : {"B0/GC", "B0/CL", "B0/GG", "B1/GC", "B1/CL", "B1/GG"})
    EXPECT_NE(every.find(std::string("\n") + id + ","), std::string::npos) << id;
}

TEST(Channels, SlotsAndColumnsLayoutsSumTheirChannels) {
  ReadOptions plain;
  plain.layout = Layout::Long;
  const std::string expected = read_table(written_out(true), plain);
  // One building-day a row, a category column beside the id.
  std::string slots = "customer,category,date";
  for (int s = 0; s < 48; ++s) slots += fmt::format(",{}:{:02}", s / 2, s % 2 * 30);
  slots += '\n';
  // One time a row with a channel column, a column a building.
  std::string columns = "time,channel,B0,B1\n";
  for (int c = 2; c >= 0; --c)
    for (int day = 0; day < 60; ++day) {
      for (int b = 0; b < 2; ++b) {
        slots += fmt::format("B{},{},{}", b, kChannels[c], iso(kStart + day * kMinutesPerDay));
        for (int s = 0; s < 48; ++s) slots += "," + cell(eighths(b, c, day * 48 + s));
        slots += '\n';
      }
      for (int s = 0; s < 48; ++s) {
        const int i = day * 48 + s;
        columns += fmt::format("{},{},{},{}\n", iso(kStart + Minute{i} * 30), kChannels[c],
                               cell(eighths(0, c, i)), cell(eighths(1, c, i)));
      }
    }
  ReadOptions slot_options = with_channels(Layout::Slots, ChannelMode::Sum, "category");
  slot_options.columns[static_cast<std::size_t>(ReadingColumn::Date)] = "date";
  EXPECT_EQ(read_table(slots, slot_options), expected);
  EXPECT_EQ(read_table(columns, with_channels(Layout::Columns, ChannelMode::Sum, "channel")),
            expected);
}

// A channel's own repeats stay repeats: summing must not add a row written twice.
TEST(Channels, RepeatsOfOneChannelAreNotAddedUp) {
  std::string input = "meter,time,channel,kwh\n";
  for (int i = 0; i < 200; ++i)
    for (const char* channel : {"GC", "CL", "GC"})
      input += fmt::format("A,{},{},1\n", iso(kStart + Minute{i} * 30), channel);
  const std::string got =
      read_table(input, with_channels(Layout::Long, ChannelMode::Sum, "channel", {}));
  EXPECT_TRUE(got.starts_with("failed: 200 of 600 readings (33.3 %) repeat a building and time"))
      << got;
  // A few are left out with a WARN line naming the channel.
  std::string few = "meter,time,channel,kwh\n";
  for (int i = 0; i < 96; ++i)
    for (const char* channel : {"GC", "CL"})
      few += fmt::format("A,{},{},1\n", iso(kStart + Minute{i} * 30), channel);
  few += fmt::format("A,{},CL,5\n", iso(kStart));
  ReadOptions options = with_channels(Layout::Long, ChannelMode::Sum, "channel", {});
  options.min_coverage = 0.0;  // two days of a month
  testing::LogCapture log;
  EXPECT_EQ(read_table(few, options), "01-2024\nA,192\n");
  EXPECT_EQ(log.count("WARN 1 repeated reading(s) (same building and time) were left out, the "
                      "first one kept (first: building 'A/CL' at 2024-01-01 00:00)"),
            1U)
      << fmt::format("{}", fmt::join(log.lines(), "\n"));
  EXPECT_EQ(log.count("INFO Channels of column 'channel' (every channel) are added up per "
                      "building and time (--sum-channels)"),
            1U);
}

TEST(Channels, MistakesNameTheFix) {
  const std::string input = long_channels();
  // A list that keeps no row lists the channels there are.
  const std::string none =
      read_table(input, with_channels(Layout::Long, ChannelMode::Sum, "channel", {"gc", "cl"}));
  EXPECT_TRUE(
      none.starts_with("failed: No row has the channel(s) gc, cl in column 'channel' "
                       "(--sum-channels); it holds '"))
      << none;
  for (const char* present : {"'GC'", "'CL'", "'GG'"})
    EXPECT_NE(none.find(present), std::string::npos) << none;
  // Every channel of an empty file is no list that kept nothing.
  EXPECT_EQ(read_table("meter,time,channel,kwh\n",
                       with_channels(Layout::Long, ChannelMode::Sum, "channel", {})),
            "failed: No reading with a value found in the input");
  EXPECT_TRUE(read_table(input, with_channels(Layout::Long, ChannelMode::Split, "kind"))
                  .starts_with("failed: Cannot apply --split-channels: Column 'kind' not found"));
  // The guard on repeats offers both ways of reading every channel.
  ReadOptions plain;
  plain.layout = Layout::Long;
  const std::string repeats = read_table(input, plain);
  EXPECT_NE(repeats.find("keep one series with --filter channel="), std::string::npos) << repeats;
  EXPECT_NE(repeats.find(", add the series up per building and time with --sum-channels channel, "
                         "or keep each apart with --split-channels channel"),
            std::string::npos)
      << repeats;
}

}  // namespace
}  // namespace tuq
