#include "cli/clustered_csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/input_file.h"

namespace tuq::cli {
namespace {
namespace fs = std::filesystem;

class ClusteredCsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tuq_clustered_csv_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static AnalysisResult rated(std::vector<RatedBuilding> buildings) {
    AnalysisResult result;
    result.rated_buildings = std::move(buildings);
    return result;
  }
  // Names in the directory, to show that a failed write leaves nothing behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(ClusteredCsvTest, AppendsRatingsAndGivesDroppedRowsZero) {
  const auto input = write("in.csv", "building_id,01-2024,name\nB1,10,\"North, annex\"\nB9,x,y\n");
  const auto output = dir_ / "out.csv";
  ASSERT_TRUE(write_clustered_csv(rated({{"B1", 2}}), input, output, std::nullopt));
  EXPECT_EQ(read(output),
            "building_id,01-2024,name,cluster_number\nB1,10,\"North, annex\",2\nB9,x,y,0\n");
}

TEST_F(ClusteredCsvTest, RowsWithTheSameIdentifierKeepTheirOwnRatings) {
  const auto input = write("in.csv", "building_id,v\nA,1\nA,2\nB,x\nA,3\n");
  const auto output = dir_ / "out.csv";
  ASSERT_TRUE(
      write_clustered_csv(rated({{"A", 3}, {"A", 1}, {"A", 2}}), input, output, std::nullopt));
  EXPECT_EQ(read(output), "building_id,v,cluster_number\nA,1,3\nA,2,1\nB,x,0\nA,3,2\n");
}

TEST_F(ClusteredCsvTest, RewritesQuotingAndLineEnds) {
  const auto input = write("in.csv",
                           "\xEF\xBB\xBF\"building_id\",\"v\",note\r\n\r\n"
                           "\"B1\",\"1\",\"say \"\"hi\"\"\"\r\n"
                           "B2,2,\"two\r\nlines\"\r\n"
                           "B3,3,\"a,b\"");
  const auto output = dir_ / "out.csv";
  ASSERT_TRUE(
      write_clustered_csv(rated({{"B1", 1}, {"B2", 2}, {"B3", 1}}), input, output, std::nullopt));
  EXPECT_EQ(read(output),
            "building_id,v,note,cluster_number\n"
            "B1,1,\"say \"\"hi\"\"\",1\n"
            "B2,2,\"two\r\nlines\",2\n"
            "B3,3,\"a,b\",1\n");
}

TEST_F(ClusteredCsvTest, OutputOverTheInputLosesNothing) {
  const std::string original = "building_id,v\nB1,1\nB2,2\n";
  const auto path = write("data.csv", original);
  ASSERT_TRUE(write_clustered_csv(rated({{"B1", 2}, {"B2", 1}}), path, dir_ / "." / "data.csv",
                                  std::nullopt));
  EXPECT_EQ(read(path), "building_id,v,cluster_number\nB1,1,2\nB2,2,1\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"data.csv"}));
}

TEST_F(ClusteredCsvTest, Failures) {
  const auto good = write("good.csv", "building_id,v\nB1,1\n");
  const auto bad_header = write("bad_header.csv", "building_id,\xFF\nB1,1\n");
  const auto bad_row = write("bad_row.csv", "building_id,v\nB1,1\nB2\n");
  const auto existing = write("existing.csv", "keep me\n");
  const auto missing_dir = dir_ / "no_such_dir" / "out.csv";
  const struct {
    const char* name;
    fs::path input;
    fs::path output;
    std::vector<RatedBuilding> buildings;
    std::vector<std::string> chain_prefix;  // expected messages, outermost first
  } cases[] = {
      {"input missing",
       dir_ / "absent.csv",
       existing,
       {{"B1", 1}},
       {"Failed to read input CSV: " + (dir_ / "absent.csv").string(),
        "No such file or directory (os error 2)"}},
      {"header unreadable",
       bad_header,
       existing,
       {{"B1", 1}},
       {"CSV parse error: record 0 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in "
        "field 1 near byte index 0"}},
      {"output directory missing",
       good,
       missing_dir,
       {{"B1", 1}},
       {"Failed to create output file: " + missing_dir.string(),
        "No such file or directory (os error 2)"}},
      {"row unreadable",
       bad_row,
       existing,
       {{"B1", 1}},
       {"Failed to read CSV record",
        "CSV error: record 2 (line: 3, byte: 19): found record with 1 fields, but the previous "
        "record has 2 fields"}},
      {"identifier differs from the analysed one",
       good,
       existing,
       {{"B7", 1}},
       {"Input CSV changed since it was analysed: record 1 (line 2) does not match analysed "
        "building 1 of 1"}},
      {"fewer buildings than analysed",
       good,
       existing,
       {{"B1", 1}, {"B2", 1}},
       {"Input CSV changed since it was analysed: it holds 1 buildings, the analysis rated 2"}},
      {"more buildings than analysed",
       good,
       existing,
       {},
       {"Input CSV changed since it was analysed: record 1 (line 2) does not match analysed "
        "building 1 of 0"}},
  };
  for (const auto& c : cases) {
    const auto status = write_clustered_csv(rated(c.buildings), c.input, c.output, std::nullopt);
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().chain(), c.chain_prefix) << c.name;
    // Nothing partial appears and an existing output stays as it was.
    EXPECT_EQ(read(existing), "keep me\n") << c.name;
    EXPECT_EQ(entries(), (std::vector<std::string>{"bad_header.csv", "bad_row.csv", "existing.csv",
                                                   "good.csv"}))
        << c.name;
  }
}

// What the analysis read, as the cluster command takes it from the input it analysed.
std::optional<std::uint64_t> fingerprint_of_a_read(const fs::path& path) {
  auto file = InputFile::open(path);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file->stream())), {});
  return file->fingerprint();
}

TEST_F(ClusteredCsvTest, AValueEditedAfterTheAnalysisFailsInsteadOfCarryingAStaleRating) {
  // Larger than one read buffer, so that the edit sits in a later block.
  std::string text = "building_id,v\n";
  for (int i = 0; i < 2000; ++i) text += "B" + std::to_string(1000 + i) + ",10\n";
  const auto input = write("in.csv", text);
  const auto analysed = fingerprint_of_a_read(input);
  ASSERT_TRUE(analysed);
  std::vector<RatedBuilding> ratings;
  for (int i = 0; i < 2000; ++i) ratings.push_back({"B" + std::to_string(1000 + i), 1});

  // Unchanged, the file is written; the same identifiers with one value changed are not.
  ASSERT_TRUE(write_clustered_csv(rated(ratings), input, dir_ / "same.csv", analysed));
  text.replace(text.rfind("B2999,10"), 8, "B2999,99");
  write("in.csv", text);
  const auto status = write_clustered_csv(rated(ratings), input, dir_ / "out.csv", analysed);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "Input CSV changed since it was analysed: its contents differ from what the analysis "
            "read");
  EXPECT_EQ(entries(), (std::vector<std::string>{"in.csv", "same.csv"}));
}

TEST_F(ClusteredCsvTest, WriteErrorOfADeviceIsAFlushFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto input = write("in.csv", "building_id,v\nB1,1\n");
  const auto status = write_clustered_csv(rated({{"B1", 1}}), input, "/dev/full", std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "Failed to flush CSV writer");
  EXPECT_EQ(status.error().causes(),
            (std::vector<std::string>{"No space left on device (os error 28)"}));
}

}  // namespace
}  // namespace tuq::cli
