// Runs the real binary in a fresh directory and checks streams, exit statuses and files.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace {

namespace fs = std::filesystem;

using tuq::testing::CliRun;
using tuq::testing::read_text;
using tuq::testing::shell_quote;

// Drives the command-line binary through its cluster command and compares what it prints, returns
// and leaves on disk with fixed expectations. Each test starts from a directory holding the
// fixture as data.csv, calls run() with arguments and sometimes environment settings, then
// inspects the returned streams and status. Where logs and the JSON document share standard
// output, split_stdout separates them before the document is parsed. files() lists the whole
// directory, so a stray or partial output fails a test just as a missing one does.
class Cli : public tuq::testing::CliTest {
 protected:
  // The base SetUp runs first because dir_ comes from it. Tests get a copy of the fixture, so they
  // may overwrite data.csv.
  void SetUp() override {
    CliTest::SetUp();
    fs::copy_file(fs::path(TUQ_FIXTURES_DIR) / "buildings24.csv", dir_ / "data.csv");
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // Directory iteration order is unspecified; sorting lets tests compare the whole list with a
    // literal.
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Log lines first, then the document from the first line that is exactly "{".
std::pair<std::vector<std::string>, std::string> split_stdout(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    // pos is at the start of a line here, so a brace inside a log line cannot match. For
    // "a\n{\n}\n" the first pass stores "a" and moves pos to 2, where the rest is returned as the
    // document.
    if (out.compare(pos, 2, "{\n") == 0) return {lines, out.substr(pos)};
    const std::size_t end = out.find('\n', pos);
    lines.push_back(out.substr(pos, end - pos));
    pos = end + 1;
  }
  // No line was exactly "{", or the output was empty: everything read counts as log lines.
  return {lines, ""};
}

TEST_F(Cli, PrintsLogLinesThenTheDocumentAndWritesNothing) {
  for (const auto& extra : {std::vector<std::string>{}, std::vector<std::string>{"--stats"}}) {
    std::vector<std::string> args = {"cluster", "-i", "data.csv", "-c", "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto [lines, document] = split_stdout(r.out);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) EXPECT_NE(line.find(" tuq_api: "), std::string::npos) << line;
    // A timestamp such as 2026-12-17T00:00:00.000000Z fills columns 0 to 26. The six characters
    // from 27 are a separating space and the level padded to five, which holds only for uncoloured
    // output.
    EXPECT_EQ(lines.back().substr(27, 6), "  INFO");
    ASSERT_EQ(document.back(), '\n');
    const auto json = nlohmann::json::parse(document);
    EXPECT_EQ(json["rated_buildings"].size(), 24u);
    // 17 equals the columns listed as available in FailureReports: twelve months and five derived
    // figures.
    EXPECT_EQ(json["correlations"].size(), 17u);
    EXPECT_EQ(files(), std::vector<std::string>{"data.csv"});
  }
}

TEST_F(Cli, WritesResultAndStatisticsFilesQuietlyUnderTheDefaultFilter) {
  CliRun r = run({"cluster", "-i", "data.csv", "-o", "out.json", "--stats"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("written to"), std::string::npos);
  EXPECT_EQ(files(), (std::vector<std::string>{"data.csv", "out.json", "out.stats.json"}));
  const auto stats = nlohmann::json::parse(read_text(dir_ / "out.stats.json"));
  // No -c is given, so this pins the default number of clusters.
  EXPECT_EQ(stats["n_clusters"], 5);
  EXPECT_EQ(stats["total_samples"], 24);
  // A null or a number written without a fraction or exponent would parse as another type and fail
  // here.
  EXPECT_TRUE(stats["quality_metrics"]["silhouette_score"].is_number_float());

  // The same command again, now with info lines enabled; it also replaces the two files from the
  // first run. NO_COLOR keeps escape codes out of the text matched below.
  r = run({"cluster", "-i", "data.csv", "-o", "out.json", "--stats"}, "NO_COLOR=1 TUQ_LOG=info");
  EXPECT_NE(r.out.find("  INFO tuq_cli: Results written to: out.json\n"), std::string::npos);
  EXPECT_NE(r.out.find("  INFO tuq_cli: Statistics written to: out.stats.json\n"),
            std::string::npos);
}

TEST_F(Cli, OutputFormChoice) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    bool csv;
  };
  // An explicit --output-format decides over the file name, and only lower-case "csv" selects CSV:
  // "CSV" gives JSON even for x.csv. Without the option the extension must be exactly .csv; a bare
  // ".csv" is a name with no extension, so it gives JSON.
  const std::vector<Case> cases = {
      {{"-o", "out.CSV"}, "out.CSV", false},
      {{"-o", "out.csv", "--output-format", "json"}, "out.csv", false},
      {{"-o", "out.json", "--output-format", "csv"}, "out.json", true},
      {{"-o", "x.csv", "--output-format", "CSV"}, "x.csv", false},
      {{"-o", ".csv"}, ".csv", false},
      {{"-o", "data."}, "data.", false},
      {{"-o", "out.csv"}, "out.csv", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"cluster", "-i", "data.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = run(args);
    ASSERT_EQ(r.status, 0) << c.file << r.err;
    const std::string text = read_text(dir_ / c.file);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(c.csv ? "building_id,01-2024" : "{\n", 0), 0u) << c.file;
    // Two cases write out.csv in different forms; removing it keeps an earlier result from
    // standing in for a later one.
    fs::remove(dir_ / c.file);
  }
}

TEST_F(Cli, ClusteredCsvKeepsEveryRowAndMayReplaceTheInput) {
  // Read before the run, which overwrites this same file.
  const std::string before = read_text(dir_ / "data.csv");
  const CliRun r = run({"cluster", "-i", "data.csv", "-o", "data.csv", "--stats"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after = read_text(dir_ / "data.csv");
  // One header and 24 buildings, each ended by a line feed.
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 25);
  EXPECT_EQ(after.substr(0, after.find('\n')),
            before.substr(0, before.find('\n')) + ",cluster_number");
  EXPECT_EQ(files(), (std::vector<std::string>{"data.csv", "data.stats.json"}));
}

TEST_F(Cli, JsonOutputNeverReplacesTheInput) {
  const std::string before = read_text(dir_ / "data.csv");
  // The link gives the input a second name, so comparing path strings would not reveal that both
  // are one file.
  fs::create_symlink("data.csv", dir_ / "alias.json");
  const CliRun r = run({"cluster", "-i", "data.csv", "-o", "alias.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: Failed to write output file: alias.json\n\nCaused by:\n    Refusing to "
            "overwrite the input file\n");
  EXPECT_EQ(read_text(dir_ / "data.csv"), before);
}

TEST_F(Cli, OutputToOurOwnStandardOutputKeepsTheLogLines) {
  const CliRun r = run({"cluster", "-i", "data.csv", "-o", "/dev/stdout"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The added line feed is trailing whitespace, which the JSON parser accepts.
  auto [lines, document] = split_stdout(r.out + "\n");
  EXPECT_FALSE(lines.empty());
  EXPECT_EQ(nlohmann::json::parse(document)["rated_buildings"].size(), 24u);
  EXPECT_EQ(files(), std::vector<std::string>{"data.csv"});
}

TEST_F(Cli, FailureReports) {
  // The temporary stream closes at the end of this statement, so the text is on disk before any
  // run. The header takes 28 bytes and the B1 row 7, hence "byte: 35" for the short row; records
  // count from 0 with the header, lines from 1.
  std::ofstream(dir_ / "ragged.csv") << "building_id,01-2024,02-2024\nB1,1,2\nB2,3\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A single cause is printed bare, while several are numbered from 0, outermost first.
  const std::vector<Case> cases = {
      {{"cluster", "-i", "nope.csv"},
       "Error: Failed to open input file: nope.csv\n\nCaused by:\n    No such file or directory "
       "(os error 2)\n"},
      {{"cluster", "-i", "data.csv", "-o", "missing/out.csv"},
       "Error: Failed to write clustered CSV\n\nCaused by:\n    0: Failed to create output file: "
       "missing/out.csv\n    1: No such file or directory (os error 2)\n"},
      {{"cluster", "-i", "ragged.csv"},
       "Error: Failed to perform cluster analysis\n\nCaused by:\n    0: Failed to read CSV "
       "record\n    1: CSV error: record 2 (line: 3, byte: 35): found record with 2 fields, but "
       "the previous record has 3 fields\n"},
      {{"cluster", "-i", "data.csv", "--columns", "01-2024,floor"},
       "Error: Failed to perform cluster analysis\n\nCaused by:\n    Column 'floor' not found in "
       "data. Available columns: 01-2024, 02-2024, 03-2024, 04-2024, 05-2024, 06-2024, 07-2024, "
       "08-2024, 09-2024, 10-2024, 11-2024, 12-2024, annual_consumption, "
       "avg_monthly_consumption, avg_summer_consumption, avg_winter_consumption, "
       "peak_consumption\n"},
  };
  for (const Case& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // Failed runs leave nothing behind, and the absent output directory is not created.
  EXPECT_EQ(files(), (std::vector<std::string>{"data.csv", "ragged.csv"}));
}

// Command-line mistakes exit with 2 and leave standard output empty, unlike the status 1 of
// failures while running. Requested help is a success and goes to standard output.
TEST_F(Cli, UsageAndHelp) {
  CliRun r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cluster"), std::string::npos);
  r = run({"cluster", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--sort-by"), std::string::npos);
  // In turn: no input, a negative cluster count, an empty path, a value after the plain flag
  // --stats, and an unknown subcommand.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"cluster"},
                                             {"cluster", "-i", "data.csv", "-c", "-1"},
                                             {"cluster", "-i", ""},
                                             {"cluster", "-i", "data.csv", "--stats", "true"},
                                             {"frobnicate"}}) {
    r = run(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // Found by the command line, before the input is read (a log line would show the analysis).
  r = run({"cluster", "-i", "data.csv", "--output-format", "csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("error: CSV format requires --output flag\n\nUsage: ", 0), 0u) << r.err;
}

TEST_F(Cli, ColoursAndLogFilter) {
  EXPECT_NE(run({"cluster", "-i", "data.csv"}, "").out.find("\x1b[32m INFO\x1b[0m"),
            std::string::npos);
  // An empty NO_COLOR counts as not set, so escape codes remain.
  EXPECT_NE(run({"cluster", "-i", "data.csv"}, "NO_COLOR=").out.find("\x1b["), std::string::npos);
  EXPECT_EQ(run({"cluster", "-i", "data.csv"}, "NO_COLOR=1").out.find("\x1b["), std::string::npos);
  // An empty TUQ_LOG silences the log altogether: the document starts at the first byte.
  EXPECT_EQ(run({"cluster", "-i", "data.csv"}, "NO_COLOR=1 TUQ_LOG=").out.rfind("{\n", 0), 0u);
  const std::string warn_only =
      run({"cluster", "-i", "data.csv"}, "NO_COLOR=1 TUQ_LOG=tuq_api=warn").out;
  EXPECT_EQ(warn_only.find(" INFO "), std::string::npos);
}

// Files are compared as text, so even a last-digit difference from summing in another order fails.
// The documents must also not contain their own output name, which differs between the runs.
TEST_F(Cli, OutputsAreIdenticalForOneAndTwoThreads) {
  ASSERT_EQ(run({"cluster", "-i", "data.csv", "-c", "4", "-o", "one.json", "--stats"},
                "NO_COLOR=1 OMP_NUM_THREADS=1")
                .status,
            0);
  ASSERT_EQ(run({"cluster", "-i", "data.csv", "-c", "4", "-o", "two.json", "--stats"},
                "NO_COLOR=1 OMP_NUM_THREADS=2")
                .status,
            0);
  EXPECT_EQ(read_text(dir_ / "one.json"), read_text(dir_ / "two.json"));
  EXPECT_EQ(read_text(dir_ / "one.stats.json"), read_text(dir_ / "two.stats.json"));
}

}  // namespace
