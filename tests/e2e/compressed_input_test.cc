// Compressed input on the real binary: a gzip, zstd or zip copy of a file gives the same
// documents as the file itself, in the wide and the readings layouts and for every subcommand
// that reads buildings; a copy cut short fails with the reason and writes nothing.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/compressed_text.h"

namespace tuq::testing {
namespace {

// Twelve buildings of three shapes (winter, summer, flat) at three sizes, a month a column.
std::string wide_text() {
  std::string text = "building_id";
  for (int m = 1; m <= 12; ++m) text += fmt::format(",{:02}-2024", m);
  text += "\n";
  for (int b = 0; b < 12; ++b) {
    text += fmt::format("B{:02}", b);
    const double size = 100.0 * (1 + b / 3);
    for (int m = 0; m < 12; ++m) {
      const double winter = (m < 3 || m > 9) ? 2.0 : 1.0;
      const double shape = b % 3 == 0 ? winter : b % 3 == 1 ? 3.0 - winter : 1.5;
      text += fmt::format(",{:.2f}", size * shape + b * 0.37 + m * 0.11);
    }
    text += "\n";
  }
  return text;
}

// The same kind of buildings as readings, an hour a row over two days.
std::string long_text() {
  std::string text = "building_id,time,kwh\n";
  for (int b = 0; b < 9; ++b)
    for (int day = 1; day <= 2; ++day)
      for (int hour = 0; hour < 24; ++hour) {
        const bool busy = b % 3 == 0 ? (hour >= 8 && hour < 18) : b % 3 == 1 ? hour >= 18 : true;
        text += fmt::format("M{},2024-03-{:02} {:02}:00,{:.3f}\n", b, day, hour,
                            (busy ? 4.0 : 1.0) * (1 + b / 3) + hour * 0.01 + day * 0.02);
      }
  return text;
}

struct Packer {
  const char* suffix;
  std::string (*pack)(const std::string&);
};

const std::vector<Packer> kPackers = {
    {".gz", [](const std::string& t) { return gzipped(t); }},
    {".zst", [](const std::string& t) { return zstd_compressed(t); }},
    {".zip", [](const std::string& t) { return zipped({{.text = t}}); }},
};

class CompressedRuns : public CliTest {
 protected:
  // Runs `args` with {in} replaced by `input` and {out} by `out`; returns the documents named
  // in `documents` (with {out} replaced) joined, or the failure.
  std::string documents(const std::vector<std::string>& args, const std::string& input,
                        const std::string& out, const std::vector<std::string>& documents) {
    std::vector<std::string> all;
    for (std::string a : args) {
      if (a == "{in}") a = input;
      if (const auto at = a.find("{out}"); at != std::string::npos) a.replace(at, 5, out);
      all.push_back(a);
    }
    const CliRun ran = run(all, "NO_COLOR=1 TUQ_LOG=warn");
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::string joined;
    for (std::string name : documents) {
      name.replace(name.find("{out}"), 5, out);
      joined += "== " + name.substr(out.size()) + "\n" + read_text(dir_ / name);
    }
    return joined;
  }
};

TEST_F(CompressedRuns, EveryKindGivesTheDocumentsOfThePlainFile) {
  write_text(dir_ / "wide.csv", wide_text());
  write_text(dir_ / "long.csv", long_text());
  ASSERT_EQ(run({"cluster", "-i", "wide.csv", "-c", "3", "-o", "wide.json", "--save-model",
                 "wide_model.json"})
                .status,
            0);
  ASSERT_EQ(run({"cluster", "-i", "long.csv", "--layout", "long", "--profile", "daily", "-c", "3",
                 "-o", "x.json", "--save-model", "long_model.json"})
                .status,
            0);
  struct Command {
    const char* name;
    const char* plain;  // the uncompressed input
    std::vector<std::string> args;
    std::vector<std::string> documents;
  };
  const std::vector<Command> commands = {
      {"cluster, wide",
       "wide.csv",
       {"cluster", "-i", "{in}", "-c", "3", "-o", "{out}.json", "--buildings", "{out}_b.csv"},
       {"{out}.json", "{out}_b.csv"}},
      // The clustered CSV reads the input a second time, and checks it saw the same text.
      {"cluster, wide, clustered csv",
       "wide.csv",
       {"cluster", "-i", "{in}", "-c", "3", "-o", "{out}.csv"},
       {"{out}.csv"}},
      {"cluster, long",
       "long.csv",
       {"cluster", "-i", "{in}", "--layout", "long", "--profile", "daily", "-c", "3", "-o",
        "{out}.json"},
       {"{out}.json"}},
      {"pivot, long",
       "long.csv",
       {"pivot", "-i", "{in}", "--layout", "long", "--period", "hour-of-day", "-o", "{out}.csv"},
       {"{out}.csv"}},
      {"assign, wide",
       "wide.csv",
       {"assign", "-i", "{in}", "--model", "wide_model.json", "-o", "{out}.json"},
       {"{out}.json"}},
      {"compare, long",
       "long.csv",
       {"compare", "--model", "long_model.json", "--layout", "long", "-i", "long.csv", "-i", "{in}",
        "-o", "{out}.csv"},
       {"{out}.csv"}},
  };
  for (const Command& command : commands) {
    SCOPED_TRACE(command.name);
    const std::string expected = documents(command.args, command.plain, "plain", command.documents);
    ASSERT_FALSE(expected.empty());
    for (const Packer& packer : kPackers) {
      SCOPED_TRACE(packer.suffix);
      // Known by its bytes, not its name: the packed copy keeps the .csv name too.
      const std::string packed = std::string("packed_") + command.plain;
      write_text(dir_ / packed, packer.pack(read_text(dir_ / command.plain)));
      EXPECT_EQ(documents(command.args, packed, "packed", command.documents), expected);
    }
  }
}

// A directory's files are read each as the text inside, compressed or not.
TEST_F(CompressedRuns, ADirectoryMayHoldCompressedFiles) {
  const std::string text = long_text();
  const std::size_t half = text.find("\nM5,") + 1;
  const std::string header = text.substr(0, text.find('\n') + 1);
  const std::string first = text.substr(0, half);
  const std::string second = header + text.substr(half);
  std::filesystem::create_directories(dir_ / "plain");
  std::filesystem::create_directories(dir_ / "packed");
  write_text(dir_ / "plain" / "a.csv", first);
  write_text(dir_ / "plain" / "b.csv", second);
  write_text(dir_ / "packed" / "a.csv", gzipped(first));
  write_text(dir_ / "packed" / "b.csv", zstd_compressed(second));
  const std::vector<std::string> args = {"pivot",    "-i",          "{in}", "--layout", "long",
                                         "--period", "hour-of-day", "-o",   "{out}.csv"};
  const std::string expected = documents(args, "plain", "plain", {"{out}.csv"});
  ASSERT_NE(expected.find("M8,"), std::string::npos);
  EXPECT_EQ(documents(args, "packed", "packed", {"{out}.csv"}), expected);
}

TEST_F(CompressedRuns, ACopyCutShortFailsAndWritesNothing) {
  const std::string text = long_text();
  for (const Packer& packer : kPackers) {
    SCOPED_TRACE(packer.suffix);
    const std::string packed = packer.pack(text);
    const std::string name = std::string("in") + packer.suffix;
    write_text(dir_ / name, packed.substr(0, packed.size() * 2 / 3));
    const CliRun ran =
        run({"pivot", "-i", name, "--layout", "long", "-o", "out.csv"}, "NO_COLOR=1 TUQ_LOG=warn");
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("Failed to read input file: " + name), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("cut short"), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
  }
}

TEST_F(CompressedRuns, AZipOfSeveralFilesIsRefusedByName) {
  write_text(dir_ / "in.zip", zipped({{.text = wide_text()}, {.name = "b.csv", .text = "x"}}));
  const CliRun ran = run({"cluster", "-i", "in.zip", "-c", "3", "-o", "out.json"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("more than one file"), std::string::npos) << ran.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.json"));
}

}  // namespace
}  // namespace tuq::testing
