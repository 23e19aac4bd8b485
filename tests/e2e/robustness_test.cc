// Runs the real binary against hostile inputs and environments: pipes, failing and
// interrupted writes, numbers at the edge of double, too little memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/staged_file.h"
#include "support/cli_runner.h"

namespace {

namespace fs = std::filesystem;

using tuq::testing::CliRun;
using tuq::testing::read_text;
using tuq::testing::shell_quote;
using tuq::testing::write_text;

class Robustness : public tuq::testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::copy_file(fs::path(TUQ_FIXTURES_DIR) / "buildings24.csv", dir_ / "data.csv");
  }

  // Runs the binary in the test directory under a time limit, so that a hang fails the test
  // (status 124) instead of stalling the suite. `shell_prefix` runs before the binary in the
  // same shell, e.g. "ulimit -v 400000;" or "export TUQ_LOG=info;".
  CliRun run(const std::vector<std::string>& args, const std::string& shell_prefix = "") {
    std::string inner =
        "unset TUQ_LOG; " + shell_prefix + " exec env NO_COLOR=1 " + shell_quote(TUQ_CLI_PATH);
    for (const auto& a : args) inner += " " + shell_quote(a);
    const std::string command = "cd " + shell_quote(dir_.string()) + " && timeout 30 bash -c " +
                                shell_quote(inner) + " >stdout.txt 2>stderr.txt </dev/null";
    const int raw = std::system(command.c_str());
    CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(dir_ / "stdout.txt"),
             read_text(dir_ / "stderr.txt")};
    fs::remove(dir_ / "stdout.txt");
    fs::remove(dir_ / "stderr.txt");
    return r;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

bool has_temporary(const std::vector<std::string>& names) {
  return std::ranges::any_of(
      names, [](const std::string& n) { return n.find(".tuq-tmp-") != std::string::npos; });
}

// --- Input read once -----------------------------------------------------------------------

// A FIFO gives its data once: the run must read it through the descriptor it opened, and a
// clustered CSV (which reads the input a second time) must be refused before the analysis.
TEST_F(Robustness, AFifoInputIsReadOnceAndRefusedForACsvOutput) {
  ASSERT_EQ(::mkfifo((dir_ / "in.fifo").c_str(), 0600), 0);
  const std::string writer = "cat data.csv > in.fifo &";

  CliRun r = run({"cluster", "-i", "in.fifo", "-c", "2", "-o", "out.json"}, writer);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(read_text(dir_ / "out.json"))["rated_buildings"].size(), 24u);

  r = run({"cluster", "-i", "in.fifo", "-c", "2", "-o", "out.csv", "--stats"}, writer);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: The clustered CSV re-reads the input, which a pipe cannot give "
                       "twice"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "out.stats.json"));
}

// --- Pair correlations of the pruning --------------------------------------------------------

// The coefficients the pruning logs and acts on stay within [-1, 1] where the spread is tiny
// next to the values: identical rows, and independent columns around 5e9.
TEST_F(Robustness, RedundancyPruningIsNotFooledByLargeValuesWithSmallSpread) {
  // 200 identical rows; and two independent columns around 5e9 with a standard deviation of
  // 50. Values picked where sums of squares less the squared mean gave 1.47 and 1.08.
  for (const std::string fixture : {"identical_rows.csv", "large_independent_columns.csv"}) {
    SCOPED_TRACE(fixture);
    fs::copy_file(fs::path(TUQ_FIXTURES_DIR) / fixture, dir_ / fixture);
    const CliRun r =
        run({"cluster", "-i", fixture, "-c", "2", "-o", "out.json"}, "export TUQ_LOG=info;");
    EXPECT_EQ(r.out.find("Removing redundant"), std::string::npos) << r.out;
  }
}

// --- Allocation failure ----------------------------------------------------------------------

// Under an address-space limit the binary starts and runs a small input, and an input whose
// table and features need more than the limit ends in the failure report (exit 1), not in
// std::terminate, with no document written. Empty cells cost a byte on disk and eight in the
// table, so 20 MB of input needs over 300 MB.
TEST_F(Robustness, RunningOutOfMemoryEndsInTheFailureReport) {
#if defined(TUQ_SANITIZED_BINARY)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so a binary built "
                  "with it cannot start under a virtual-memory limit; the plain build runs this";
#endif
  const std::string limit = "ulimit -v 300000;";
  const CliRun small = run({"cluster", "-i", "data.csv", "-c", "3", "-o", "small.json"}, limit);
  ASSERT_EQ(small.status, 0) << small.err;

  constexpr int kColumns = 4000, kRows = 5000;
  std::string csv = "building_id";
  for (int j = 0; j < kColumns; ++j) csv += ",c" + std::to_string(j);
  csv += "\n";
  const std::string empty_cells(kColumns - 1, ',');
  for (int r = 0; r < kRows; ++r)
    csv += "B" + std::to_string(r) + "," + std::to_string(r % 97) + empty_cells + "\n";
  write_text(dir_ / "wide.csv", csv);
  const CliRun r = run({"cluster", "-i", "wide.csv", "-o", "r.json"}, limit);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Error: Out of memory"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "r.json"));
  EXPECT_FALSE(has_temporary(files()));
}

// --- Extreme magnitudes ----------------------------------------------------------------------

// A value whose squares would overflow the statistics is refused, naming where it is, rather
// than turning means and peaks into nulls and the clustering into an order by position; a
// value just within the limit runs to a document of numbers only.
TEST_F(Robustness, ValuesTooLargeToAnalyseAreRefusedAndThoseWithinTheLimitRunCleanly) {
  struct Case {
    std::string cell;
    std::string refusal;  // empty: the run succeeds
  };
  const std::vector<Case> cases = {
      {"1.7976931348623157e308",
       "Column '02-2024' holds a value too large to analyse: 1.7976931348623157e+308 (building "
       "B4)"},
      {"-1e200", "Column '02-2024' holds a value too large to analyse: -1e+200 (building B4)"},
      {"1.1e150", "Column '02-2024' holds a value too large to analyse: 1.1e+150 (building B4)"},
      {"9e149", ""},
      {"-9e149", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    std::string csv = "building_id,01-2024,02-2024,03-2024,annual_consumption\n";
    for (int b = 1; b <= 8; ++b) {
      const std::string feb = b == 4 ? c.cell : std::to_string(b * 7 % 11 + 20);
      csv += "B" + std::to_string(b) + "," + std::to_string(b * 3 % 7 + 10) + "," + feb + "," +
             std::to_string(b * 5 % 13 + 30) + "," + std::to_string(b * 100) + "\n";
    }
    write_text(dir_ / "big.csv", csv);
    fs::remove(dir_ / "out.json");
    const CliRun r = run({"cluster", "-i", "big.csv", "-c", "2", "-o", "out.json", "--stats"},
                         "export TUQ_LOG=info;");
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("Failed to perform cluster analysis"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir_ / "out.json"));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("NaN"), std::string::npos) << r.out;
    for (const char* document : {"out.json", "out.stats.json"}) {
      SCOPED_TRACE(document);
      const std::string text = read_text(dir_ / document);
      ASSERT_FALSE(text.empty());
      EXPECT_EQ(text.find("null"), std::string::npos) << text;
      EXPECT_EQ(text.find("NaN"), std::string::npos) << text;
    }
  }
}

// --- Outputs of a failed run ---------------------------------------------------------------

TEST_F(Robustness, AFailedStatisticsWriteLeavesTheEarlierResultAsItWas) {
  for (const std::string output : {"out.json", "out.csv"}) {
    SCOPED_TRACE(output);
    ASSERT_EQ(run({"cluster", "-i", "data.csv", "-c", "2", "-o", output}).status, 0);
    const std::string before = read_text(dir_ / output);
    // A directory where the statistics file goes: its write fails after the analysis.
    fs::create_directory(dir_ / "out.stats.json");
    const CliRun r = run({"cluster", "-i", "data.csv", "-c", "3", "-o", output, "--stats"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Failed to write statistics"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir_ / output), before);
    EXPECT_FALSE(has_temporary(files()));
    fs::remove(dir_ / "out.stats.json");
    fs::remove(dir_ / output);
  }
}

// --- Outputs of one run ---------------------------------------------------------------------

// With standard output closed the first file opened would take descriptor 1, and the table or
// document meant for standard output would land inside it.
TEST_F(Robustness, ClosedStandardOutputDoesNotLeakIntoTheOutputs) {
  CliRun r = run({"sweep", "-i", "data.csv", "--max-clusters", "3", "-o", "s.json"}, "exec >&-;");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(read_text(dir_ / "s.json"))["results"].size(), 2u);
  r = run({"cluster", "-i", "data.csv", "-c", "2", "--report", "r.html"}, "exec >&-;");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_text(dir_ / "r.html");
  EXPECT_TRUE(html.ends_with("</html>\n"))
      << html.substr(html.size() - std::min<size_t>(200, html.size()));
  EXPECT_EQ(html.find("rated_buildings"), std::string::npos);
}

// Two outputs naming one file (however spelled) are refused before the analysis starts.
TEST_F(Robustness, OutputsThatNameOneFileAreRefusedBeforeTheAnalysis) {
  const std::vector<std::vector<std::string>> cases = {
      {"cluster", "-i", "data.csv", "-o", "x.json", "--report", "x.json"},
      {"cluster", "-i", "data.csv", "-o", "o.json", "--stats", "--report", "o.stats.json"},
      {"cluster", "-i", "data.csv", "-o", "o.csv", "--stats", "--report", "./o.stats.json"},
      {"sweep", "-i", "data.csv", "-o", "s.json", "--report", "./s.json"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[5] + " " + args.back());
    const CliRun r = run(args, "export TUQ_LOG=info;");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Refusing to write two outputs to one file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("K-means"), std::string::npos) << r.out;
    EXPECT_EQ(files(), std::vector<std::string>{"data.csv"});
  }
}

// A target name of the longest length a directory allows: the temporary file beside it must
// fit too.
TEST_F(Robustness, TargetNamesUpToTheDirectoryLimitAreWritten) {
  const std::string result = std::string(244, 'r') + ".json";  // its statistics file: 255 bytes
  const std::string report = std::string(250, 'h') + ".html";
  const CliRun r =
      run({"cluster", "-i", "data.csv", "-c", "2", "-o", result, "--stats", "--report", report});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files(), (std::vector<std::string>{"data.csv", report, result,
                                               std::string(244, 'r') + ".stats.json"}));
}

// A FIFO nobody reads is refused before the analysis instead of blocking the run for good; one
// with a reader is written. An endless line stops at the line limit instead of filling memory.
TEST_F(Robustness, FifoTargetsAndEndlessLinesEndClearly) {
  ASSERT_EQ(::mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);
  CliRun r = run({"cluster", "-i", "data.csv", "-o", "out.fifo"}, "export TUQ_LOG=info;");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to write output file: out.fifo"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No process is reading the FIFO"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("K-means"), std::string::npos) << r.out;

  // The reader is open before the run starts (a reader started beside the run may not have
  // opened the FIFO yet); the document is smaller than the pipe's buffer, so it is read after.
  const int reader = ::open((dir_ / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  r = run({"cluster", "-i", "data.csv", "-c", "2", "-o", "out.fifo"});
  std::string got;
  char block[4096];
  for (ssize_t n; (n = ::read(reader, block, sizeof block)) > 0;)
    got.append(block, static_cast<std::size_t>(n));
  ::close(reader);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(got)["rated_buildings"].size(), 24u);

  r = run({"cluster", "-i", "/dev/zero", "-o", "z.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to read input file: /dev/zero"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Line 1 is longer than the limit of 64 MiB"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "z.json"));
}

// A line over the limit between ordinary lines fails too, however the reads fall around it.
TEST_F(Robustness, ALineOverTheLimitAmongOthersFailsWithItsNumber) {
  write_text(dir_ / "long.csv", "building_id,01-2024,02-2024\nB1,1,2\nB2," +
                                    std::string(65u << 20, '7') + ",3\nB3,4,5\n");
  const CliRun r = run({"cluster", "-i", "long.csv", "-c", "1", "-o", "r.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Line 3 is longer than the limit of 64 MiB"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "r.json"));
}

// An output directory that takes no new file fails before the analysis, not after it.
TEST_F(Robustness, AReadOnlyOutputDirectoryFailsBeforeTheAnalysis) {
  const std::string as_nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
  if (::geteuid() != 0 ||
      std::system(("command -v setpriv >/dev/null && id nobody >/dev/null && " + as_nobody +
                   "test -x " + shell_quote(TUQ_CLI_PATH) + " 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "needs root, and a binary that another user may run";
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory(dir_ / "out");
  fs::permissions(dir_ / "out", fs::perms::owner_all | fs::perms::others_read |
                                    fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::group_exec);
  const std::string command = "cd " + shell_quote(dir_.string()) +
                              " && NO_COLOR=1 TUQ_LOG=info timeout 30 " + as_nobody +
                              shell_quote(TUQ_CLI_PATH) +
                              " cluster -i data.csv -c 2 -o out/r.json >stdout.txt 2>stderr.txt";
  const int raw = std::system(command.c_str());
  const CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(dir_ / "stdout.txt"),
                 read_text(dir_ / "stderr.txt")};
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to write output file: out/r.json"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("K-means"), std::string::npos) << r.out;
}

// A team size far beyond the machine is lowered with a word, not a crash in the runtime; the
// result is the one of any other thread count.
TEST_F(Robustness, AnExcessiveThreadCountIsLoweredAndGivesTheSameResult) {
  const CliRun plain = run({"cluster", "-i", "data.csv", "-c", "3", "-o", "plain.json"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const CliRun many = run({"cluster", "-i", "data.csv", "-c", "3", "-o", "many.json"},
                          "export OMP_NUM_THREADS=100000;");
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_NE(many.out.find("OMP_NUM_THREADS asks for 100000 threads; using "), std::string::npos)
      << many.out;
  EXPECT_EQ(read_text(dir_ / "many.json"), read_text(dir_ / "plain.json"));
}

// Waiting threads sleep at once (a busy neighbour keeps its core), unless the user chose a
// policy; and a system whose /dev/shm cannot be written runs as any other. The runtime prints
// the policy as PASSIVE when none was set, so the spin count it settled on is what tells.
TEST_F(Robustness, IdleThreadsSleepUnlessTheUserChoseOtherwise) {
  const std::vector<std::string> args = {"cluster", "-i", "data.csv", "-c", "3", "-o", "r.json"};
  struct Case {
    std::string prefix;
    std::string spin_count;
  };
  for (const Case& c :
       {Case{"export OMP_DISPLAY_ENV=verbose;", "'0'"},
        Case{"export OMP_DISPLAY_ENV=verbose OMP_WAIT_POLICY=active;", "'30000000000'"},
        Case{"export OMP_DISPLAY_ENV=verbose GOMP_SPINCOUNT=1000;", "'1000'"}}) {
    const CliRun r = run(args, c.prefix);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("GOMP_SPINCOUNT = " + c.spin_count), std::string::npos)
        << c.prefix << "\n"
        << r.err;
  }
  // A private mount of a read-only /dev/shm needs root; elsewhere that part is left out.
  if (::geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0) return;
  const std::string command = "cd " + shell_quote(dir_.string()) +
                              " && unshare -m sh -c 'mount -t tmpfs -o ro,size=64k tmpfs /dev/shm "
                              "&& NO_COLOR=1 \"$0\" cluster -i data.csv -c 3 -o shm.json' " +
                              shell_quote(TUQ_CLI_PATH) + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_text(dir_ / "shm.json"), read_text(dir_ / "r.json"));
}

// A silhouette sample inside one cluster compares nothing: no score, said once per k, and no
// k is recommended from it (it used to score -1 and recommend the smallest k).
TEST_F(Robustness, ASilhouetteSampleInsideOneClusterHasNoScore) {
  CliRun r = run({"cluster", "-i", "data.csv", "-c", "3", "--silhouette-sample", "2", "-o",
                  "out.json", "--stats"},
                 "export TUQ_LOG=info;");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("WARN tuq_api: Silhouette score not computed for 3 clusters"),
            std::string::npos)
      << r.out;
  const auto stats = nlohmann::json::parse(read_text(dir_ / "out.stats.json"));
  EXPECT_TRUE(stats["quality_metrics"]["silhouette_score"].is_null()) << stats.dump();

  r = run({"sweep", "-i", "data.csv", "--sample", "2", "--max-clusters", "4", "-o", "s.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto sweep = nlohmann::json::parse(read_text(dir_ / "s.json"));
  for (const auto& row : sweep["results"]) EXPECT_TRUE(row["silhouette"].is_null()) << row.dump();
  EXPECT_TRUE(sweep["recommended_clusters"].is_null());
  EXPECT_NE(r.out.find("Recommended k: none"), std::string::npos) << r.out;
}

// --- Temporary files -----------------------------------------------------------------------

TEST_F(Robustness, AWriteRemovesOnlyAbandonedTemporariesOfItsOwnTarget) {
  const std::string killed = tuq::cli::temporary_prefix("out.json") + "Ab12Cd";
  const std::string live = tuq::cli::temporary_prefix("out.json") + "Held01";
  const std::string other = tuq::cli::temporary_prefix("other.json") + "Zz9999";
  write_text(dir_ / killed, "{\"partial");
  write_text(dir_ / live, "{");
  write_text(dir_ / other, "{");
  const int held = ::open((dir_ / live).c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const CliRun r = run({"cluster", "-i", "data.csv", "-c", "2", "-o", "out.json"});
  ::close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> expected{other, live, "data.csv", "out.json"};
  std::ranges::sort(expected);
  EXPECT_EQ(files(), expected);
}

}  // namespace
