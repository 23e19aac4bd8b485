/*
 * Drives OutputSet against real files in a temporary directory, through its sequence of add,
 * check, stage and commit. Conflicts between paths are expected from check, write errors from
 * stage, and a failed rename from commit. The tests then read the directory back, to see that
 * targets hold either the new or the old contents and that no stray working files remain. Error
 * chains are compared whole, so their wording and order are part of what is fixed here.
 */
#include "cli/output_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/clustering_outputs.h"
#include "cli/file_options.h"
#include "support/temp_dir.h"

namespace tuq::cli {
namespace {
namespace fs = std::filesystem;

// Gives each test a directory that holds one small input file, in.csv, which also shows up in
// every listing from entries().
class OutputSetTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, because write() below relies on what the base class provides.
    TempDirTest::SetUp();
    input_ = write("in.csv", "building_id,01-2024\nB1,1\n");
  }
  static std::string read(const fs::path& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string, so a missing output shows up as a mismatch.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted to compare with a fixed
    // list.
    std::ranges::sort(names);
    return names;
  }

  fs::path input_;
};

TEST_F(OutputSetTest, PutsEveryStagedOutputInPlaceWithoutSetIdBits) {
  write(dir_ / "out.json", "old result");
  // The old text is longer than its replacement, so a write over it in place without truncation
  // would leave a tail behind.
  write(dir_ / "out.stats.json", "old statistics that are longer");
  ::chmod((dir_ / "out.json").c_str(), 06755);
  OutputSet outputs(input_);
  outputs.add(dir_ / "out.json", kResultOutput);
  outputs.add(dir_ / "out.stats.json", kStatisticsOutput);
  ASSERT_TRUE(outputs.check());
  ASSERT_TRUE(outputs.stage(dir_ / "out.json", "new result"));
  ASSERT_TRUE(outputs.stage(dir_ / "out.stats.json", "new statistics"));
  // Staged is not yet in place.
  EXPECT_EQ(read(dir_ / "out.json"), "old result");
  // Only this step changes the targets; until it runs, a reader still sees the old result.
  ASSERT_TRUE(outputs.commit());
  EXPECT_EQ(read(dir_ / "out.json"), "new result");
  EXPECT_EQ(read(dir_ / "out.stats.json"), "new statistics");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "out.json").c_str(), &st), 0);
  // The mask 07777 includes the set-id bits: the old mode 06755 must come out as 0755, with the
  // ordinary permissions kept and both set-id bits gone.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"in.csv", "out.json", "out.stats.json"}));
}

// Refused by check(), before any work, worded as the output's own write failure.
TEST_F(OutputSetTest, RefusesOutputsThatNameTheInputOrOneFileTwice) {
  // A relative link target is resolved from the link's own directory, so alias.json leads to the
  // input.
  fs::create_symlink("in.csv", dir_ / "alias.json");
  write(dir_ / "x.json", "keep");
  // Two names for one inode: comparing resolved path text would not reveal that they are the same
  // file.
  fs::create_hard_link(dir_ / "x.json", dir_ / "hard.html");
  struct Case {
    std::vector<std::pair<fs::path, OutputKind>> outputs;
    // Runs from the outermost context to the innermost cause. A statistics failure has one more
    // level than a result or report failure, as its heading does not carry the path.
    std::vector<std::string> chain;
  };
  const std::string twice = "Refusing to write two outputs to one file: it is also the output ";
  const std::vector<Case> cases = {
      {{{dir_ / "alias.json", kResultOutput}},
       {"Failed to write output file: " + (dir_ / "alias.json").string(),
        "Refusing to overwrite the input file"}},
      {{{dir_ / "o.json", kResultOutput}, {dir_ / "." / "in.csv", kStatisticsOutput}},
       {"Failed to write statistics JSON",
        "Failed to write statistics file: " + (dir_ / "." / "in.csv").string(),
        "Refusing to overwrite the input file"}},
      {{{dir_ / "x.json", kResultOutput}, {dir_ / "x.json", kReportOutput}},
       {"Failed to write report: " + (dir_ / "x.json").string(),
        twice + (dir_ / "x.json").string()}},
      {{{dir_ / "o.json", kResultOutput},
        {dir_ / "o.stats.json", kStatisticsOutput},
        {dir_ / "sub" / ".." / "o.stats.json", kReportOutput}},
       {"Failed to write report: " + (dir_ / "sub" / ".." / "o.stats.json").string(),
        twice + (dir_ / "o.stats.json").string()}},
      {{{dir_ / "x.json", kResultOutput}, {dir_ / "hard.html", kReportOutput}},
       {"Failed to write report: " + (dir_ / "hard.html").string(),
        twice + (dir_ / "x.json").string()}},
  };
  // The path "sub/.." can be followed on disk only if sub exists. The o.stats.json it leads to
  // does not exist, so a clash must be found between files not yet created too.
  fs::create_directory(dir_ / "sub");
  for (const Case& c : cases) {
    OutputSet outputs(input_);
    for (const auto& [path, kind] : c.outputs) outputs.add(path, kind);
    const Status checked = outputs.check();
    ASSERT_FALSE(checked) << c.chain.front();
    EXPECT_EQ(checked.error().chain(), c.chain);
  }
  // The clustered CSV holds every input row, so it may replace the input.
  OutputSet csv(input_);
  // The exemption goes with the kind of output: the same path added as statistics is refused
  // above.
  csv.add(dir_ / "." / "in.csv", kClusteredCsvOutput);
  ASSERT_TRUE(csv.check());
  ASSERT_TRUE(csv.stage(dir_ / "." / "in.csv", "building_id,01-2024,cluster_number\nB1,1,1\n"));
  ASSERT_TRUE(csv.commit());
  EXPECT_EQ(read(input_), "building_id,01-2024,cluster_number\nB1,1,1\n");
  // x.json was a target in two of the refused cases and must not have been touched by them.
  EXPECT_EQ(read(dir_ / "x.json"), "keep");
}

TEST_F(OutputSetTest, WriteFailuresNameTheirStep) {
  // The directory is never created, and its 0xff byte is not valid UTF-8, so the error text must
  // show it as U+FFFD.
  const fs::path missing = dir_ / "missing\xff" / "out.csv";
  OutputSet outputs(input_);
  outputs.add(missing, kClusteredCsvOutput);
  outputs.add(dir_ / "missing\xff" / "out.stats.json", kStatisticsOutput);
  // A missing parent directory does not fail the check; it comes to light when the output is
  // staged.
  ASSERT_TRUE(outputs.check());
  Status staged = outputs.stage(missing, "x");
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().chain(),
            (std::vector<std::string>{
                "Failed to write clustered CSV",
                "Failed to create output file: " + dir_.string() + "/missing\xEF\xBF\xBD/out.csv",
                "No such file or directory (os error 2)"}));
  staged = outputs.stage(dir_ / "missing\xff" / "out.stats.json", "x");
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message(), "Failed to write statistics JSON");

  // Writing to /dev/full fails with "no space left" although it can be opened, which reaches the
  // flush error. Skipping here ends the test, but the expectations above have already run.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  OutputSet full(input_);
  full.add("/dev/full", kClusteredCsvOutput);
  ASSERT_TRUE(full.check());
  staged = full.stage("/dev/full", "building_id\n");
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().chain(),
            (std::vector<std::string>{"Failed to write clustered CSV", "Failed to flush CSV writer",
                                      "No space left on device (os error 28)"}));
}

// A FIFO that nobody reads would block the open; it is found out at the check instead.
TEST_F(OutputSetTest, AFifoWithoutAReaderFailsTheCheck) {
  const fs::path fifo = dir_ / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  OutputSet outputs(input_);
  outputs.add(fifo, kReportOutput);
  // Error 6 is ENXIO, which a non-blocking open for writing gives on a FIFO without a reader, so
  // the check returns instead of hanging.
  const Status checked = outputs.check();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().chain(),
            (std::vector<std::string>{"Failed to write report: " + fifo.string(),
                                      "No process is reading the FIFO",
                                      "No such device or address (os error 6)"}));
}

// The temporary and kept names are short whatever the target's, so a target of the longest
// name a directory allows is written; leftovers of a killed run are removed, those of another
// target are not.
TEST_F(OutputSetTest, LongestNamesAndLeftovers) {
  // 255 bytes is the usual limit for one name, so a working name made by adding to the target's
  // own would be too long.
  const std::string longest(255, 'n');
  const std::string other = "other.json";
  write(dir_ / longest, "old");
  // Prefixes are derived from the target's name, which is how leftovers of this target are told
  // from the other.json one below.
  write(dir_ / (temporary_prefix(longest) + "Ab12Cd"), "killed writer's");
  write(dir_ / (kept_prefix(longest) + "Ab12Cd"), "killed commit's");
  write(dir_ / (temporary_prefix(other) + "Zz9999"), "another target's");
  OutputSet outputs(input_);
  outputs.add(dir_ / longest, kResultOutput);
  ASSERT_TRUE(outputs.check());
  ASSERT_TRUE(outputs.stage(dir_ / longest, "new"));
  ASSERT_TRUE(outputs.commit());
  EXPECT_EQ(read(dir_ / longest), "new");
  EXPECT_EQ(entries(),
            (std::vector<std::string>{temporary_prefix(other) + "Zz9999", "in.csv", longest}));
}

// A file a killed commit of an older build moved aside, its target missing, goes back under its
// name, and stays there when the next commit fails: it is never removed as a leftover.
TEST_F(OutputSetTest, AFileMovedAsideByAKilledCommitIsPutBack) {
  write(dir_ / "r.json", "old result");
  // r.stats.json itself is absent, so this kept copy is the only one holding the old statistics.
  write(dir_ / (kept_prefix("r.stats.json") + "Qq1234"), "old statistics");
  {
    // The inner block ends the set's life before the directory is inspected, so the checks see the
    // state after its destructor too.
    OutputSet outputs(input_);
    outputs.add(dir_ / "r.json", kResultOutput);
    outputs.add(dir_ / "r.stats.json", kStatisticsOutput);
    outputs.add(dir_ / "r.html", kReportOutput);
    ASSERT_TRUE(outputs.check());
    for (const char* name : {"r.json", "r.stats.json", "r.html"})
      ASSERT_TRUE(outputs.stage(dir_ / name, "new"));
    // A directory that takes the report's name makes its rename fail.
    fs::create_directories(dir_ / "r.html" / "in the way");
    // One failed output fails the whole commit, and the other two must be back at their old
    // contents.
    EXPECT_FALSE(outputs.commit());
  }
  EXPECT_EQ(read(dir_ / "r.json"), "old result");
  EXPECT_EQ(read(dir_ / "r.stats.json"), "old statistics");
  // r.html here is the directory that blocked the rename; no temporary or kept name may remain
  // beside it.
  EXPECT_EQ(entries(), (std::vector<std::string>{"in.csv", "r.html", "r.json", "r.stats.json"}));
}

}  // namespace
}  // namespace tuq::cli
