/*
 * Checks the rewriting of an analysed CSV with a cluster_number column added at the end. Ratings
 * are handed over as a list in file order, and the input is read a second time and matched against
 * that list row by row. The tests cover rows without a rating, repeated identifiers, normalised
 * quoting, and the errors raised when the file no longer fits the analysis. An optional
 * fingerprint of the analysed bytes catches edits that leave the identifiers unchanged.
 */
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
#include "support/temp_dir.h"

namespace tuq::cli {
namespace {
namespace fs = std::filesystem;

class ClusteredCsvTest : public testing::TempDirTest {
 protected:
  // Fills in just the ratings, in the order in which the analysis met the buildings; the other
  // members keep their defaults.
  static AnalysisResult rated(std::vector<RatedBuilding> buildings) {
    AnalysisResult result;
    result.rated_buildings = std::move(buildings);
    return result;
  }
};

TEST_F(ClusteredCsvTest, AppendsRatingsAndGivesDroppedRowsZero) {
  // The value x is not a number, so row B9 has no entry among the ratings and is written with 0
  // instead of being left out.
  const auto input = write("in.csv", "building_id,01-2024,name\nB1,10,\"North, annex\"\nB9,x,y\n");
  const auto csv = clustered_csv(rated({{"B1", 2}}), input, std::nullopt);
  ASSERT_TRUE(csv);
  EXPECT_EQ(*csv, "building_id,01-2024,name,cluster_number\nB1,10,\"North, annex\",2\nB9,x,y,0\n");
}

TEST_F(ClusteredCsvTest, RowsWithTheSameIdentifierKeepTheirOwnRatings) {
  const auto input = write("in.csv", "building_id,v\nA,1\nA,2\nB,x\nA,3\n");
  // Ratings are consumed in order and not looked up by identifier, which would give the three A
  // rows one shared rating. The unreadable B row takes none, so the third rating, 2, still lands
  // on the last A row.
  const auto csv = clustered_csv(rated({{"A", 3}, {"A", 1}, {"A", 2}}), input, std::nullopt);
  ASSERT_TRUE(csv);
  EXPECT_EQ(*csv, "building_id,v,cluster_number\nA,1,3\nA,2,1\nB,x,0\nA,3,2\n");
}

TEST_F(ClusteredCsvTest, RewritesQuotingAndLineEnds) {
  // The byte order mark, the blank line and needless quotes disappear, and records end in a bare
  // newline, even the last one, which had no line end. A line break inside a quoted field is data
  // and keeps its carriage return.
  const auto input = write("in.csv",
                           "\xEF\xBB\xBF\"building_id\",\"v\",note\r\n\r\n"
                           "\"B1\",\"1\",\"say \"\"hi\"\"\"\r\n"
                           "B2,2,\"two\r\nlines\"\r\n"
                           "B3,3,\"a,b\"");
  const auto csv = clustered_csv(rated({{"B1", 1}, {"B2", 2}, {"B3", 1}}), input, std::nullopt);
  ASSERT_TRUE(csv);
  EXPECT_EQ(*csv,
            "building_id,v,note,cluster_number\n"
            "B1,1,\"say \"\"hi\"\"\",1\n"
            "B2,2,\"two\r\nlines\",2\n"
            "B3,3,\"a,b\",1\n");
}

TEST_F(ClusteredCsvTest, Failures) {
  const auto good = write("good.csv", "building_id,v\nB1,1\n");
  const auto bad_header = write("bad_header.csv", "building_id,\xFF\nB1,1\n");
  const auto bad_row = write("bad_row.csv", "building_id,v\nB1,1\nB2\n");
  const struct {
    const char* name;
    fs::path input;
    std::vector<RatedBuilding> buildings;
    std::vector<std::string> chain_prefix;  // expected messages, outermost first
  } cases[] = {
      {"input missing",
       dir_ / "absent.csv",
       {{"B1", 1}},
       {"Failed to read input CSV: " + (dir_ / "absent.csv").string(),
        "No such file or directory (os error 2)"}},
      {"header unreadable",
       bad_header,
       {{"B1", 1}},
       {"CSV parse error: record 0 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in "
        "field 1 near byte index 0"}},
      {"row unreadable",
       bad_row,
       {{"B1", 1}},
       {"Failed to read CSV record",
        "CSV error: record 2 (line: 3, byte: 19): found record with 1 fields, but the previous "
        "record has 2 fields"}},
      {"identifier differs from the analysed one",
       good,
       {{"B7", 1}},
       {"Input CSV changed since it was analysed: record 1 (line 2) does not match analysed "
        "building 1 of 1"}},
      {"fewer buildings than analysed",
       good,
       {{"B1", 1}, {"B2", 1}},
       {"Input CSV changed since it was analysed: it holds 1 buildings, the analysis rated 2"}},
      {"more buildings than analysed",
       good,
       {},
       {"Input CSV changed since it was analysed: record 1 (line 2) does not match analysed "
        "building 1 of 0"}},
  };
  for (const auto& c : cases) {
    const auto status = clustered_csv(rated(c.buildings), c.input, std::nullopt);
    ASSERT_FALSE(status) << c.name;
    // The whole chain is compared, so an extra or a lost cause fails the test too.
    EXPECT_EQ(status.error().chain(), c.chain_prefix) << c.name;
  }
}

// What the analysis read, as the cluster command takes it from the input it analysed.
std::optional<std::uint64_t> fingerprint_of_a_read(const fs::path& path) {
  auto file = InputFile::open(path);
  if (!file) return std::nullopt;
  // The string itself is not used afterwards; filling it runs the stream to its end before the
  // fingerprint is asked for.
  std::string bytes((std::istreambuf_iterator<char>(file->stream())), {});
  return file->fingerprint();
}

TEST_F(ClusteredCsvTest, AValueEditedAfterTheAnalysisFailsInsteadOfCarryingAStaleRating) {
  // Larger than one read buffer, so that the edit sits in a later block.
  std::string text = "building_id,v\n";
  // Each row takes 9 bytes, so the file is 14 + 2000 * 9 = 18014 bytes long.
  for (int i = 0; i < 2000; ++i) text += "B" + std::to_string(1000 + i) + ",10\n";
  const auto input = write("in.csv", text);
  const auto analysed = fingerprint_of_a_read(input);
  ASSERT_TRUE(analysed);
  std::vector<RatedBuilding> ratings;
  for (int i = 0; i < 2000; ++i) ratings.push_back({"B" + std::to_string(1000 + i), 1});

  // Unchanged, the file is written; the same identifiers with one value changed are not.
  ASSERT_TRUE(clustered_csv(rated(ratings), input, analysed));
  // The replacement has the same length and is still a number, and the identifiers stay the same.
  // Neither the size nor the row matching can notice it, which leaves the fingerprint to do so.
  text.replace(text.rfind("B2999,10"), 8, "B2999,99");
  write("in.csv", text);
  const auto status = clustered_csv(rated(ratings), input, analysed);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "Input CSV changed since it was analysed: its contents differ from what the analysis "
            "read");
}

}  // namespace
}  // namespace tuq::cli
