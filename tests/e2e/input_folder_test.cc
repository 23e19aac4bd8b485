// A directory of CSV files as the input: its files are inputs like a single input file, and
// only regular files are read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace {

namespace fs = std::filesystem;

using tuq::testing::CliRun;
using tuq::testing::read_text;
using tuq::testing::write_text;

constexpr char kHeader[] = "building_id,01-2024,02-2024,03-2024\n";

class InputFolder : public tuq::testing::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    fs::create_directory(dir_ / "in");
    std::string a = kHeader, b = kHeader;
    for (int i = 0; i < 6; ++i) {
      a += "A" + std::to_string(i) + "," + std::to_string(100 + i) + ",90," +
           std::to_string(80 + 7 * i) + "\n";
      b += "B" + std::to_string(i) + "," + std::to_string(300 - 9 * i) + ",250,20\n";
    }
    write_text(dir_ / "in" / "a.csv", a);
    write_text(dir_ / "in" / "b.csv", b);
  }
  CliRun run_quietly(std::vector<std::string> args) {
    return run(args, "NO_COLOR=1 TUQ_LOG=warn timeout 30");
  }
};

// Every output is refused on a file of the input directory, before anything is written; the
// file stays as it was.
TEST_F(InputFolder, NoOutputReplacesAFileOfTheDirectory) {
  const std::vector<std::vector<std::string>> cases = {
      {"cluster", "-i", "in", "-c", "2", "-o", "r.json", "--buildings", "in/b.csv"},
      {"cluster", "-i", "in", "-c", "2", "-o", "in/a.csv", "--output-format", "json"},
      {"cluster", "-i", "in", "-c", "2", "-o", "r.json", "--report", "in/b.csv"},
      {"cluster", "-i", "in", "-c", "2", "-o", "r.json", "--save-model", "./in/a.csv"},
      {"sweep", "-i", "in", "--max-clusters", "3", "-o", "in/b.csv"},
  };
  const std::string before = read_text(dir_ / "in" / "b.csv") + read_text(dir_ / "in" / "a.csv");
  for (const auto& args : cases) {
    std::string line;
    for (const std::string& arg : args) line += arg + ' ';
    SCOPED_TRACE(line);
    const CliRun r = run_quietly(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Refusing to overwrite an input file: "), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir_ / "in" / "b.csv") + read_text(dir_ / "in" / "a.csv"), before);
    EXPECT_FALSE(fs::exists(dir_ / "r.json"));
  }
}

// A FIFO would block the run until a writer came, a device may never end: a directory's
// files must be regular files, said before anything is read.
TEST_F(InputFolder, AFileThatIsNotARegularFileIsRefusedByName) {
  ASSERT_EQ(::mkfifo((dir_ / "in" / "c.csv").c_str(), 0600), 0);
  CliRun r = run_quietly({"cluster", "-i", "in", "-c", "2", "-o", "r.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to open input file: in/c.csv"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("It is a FIFO"), std::string::npos) << r.err;

  fs::remove(dir_ / "in" / "c.csv");
  fs::create_symlink("/dev/zero", dir_ / "in" / "z.csv");
  r = run_quietly({"cluster", "-i", "in", "-c", "2", "-o", "r.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to open input file: in/z.csv"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("It is a device"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "r.json"));
}

// The clustered CSV copies the rows of one file; a directory's rows come from several.
TEST_F(InputFolder, TheClusteredCsvOfADirectoryIsRefusedWithTheReason) {
  const CliRun r = run_quietly({"cluster", "-i", "in", "-c", "2", "-o", "out.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a directory holds several"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pipe"), std::string::npos) << r.err;
}

// The line limit holds for a directory's files as for one file.
TEST_F(InputFolder, ALineOverTheLimitFailsWithItsNumber) {
  write_text(dir_ / "in" / "b.csv",
             std::string(kHeader) + "B1,1,2,3\nB2," + std::string((65u << 20), '7') + ",1,1\n");
  const CliRun r = run_quietly({"cluster", "-i", "in", "-c", "2", "-o", "r.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Line 9 is longer than the limit of 64 MiB"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "r.json"));
}

}  // namespace
