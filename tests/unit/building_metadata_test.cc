// The metadata file of the buildings: read by id, and refused with the line and the cause when
// it cannot be joined.
#include "io/building_metadata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace tuq {
namespace {

// Each test gets a file of its own to read: the text goes to meta.csv under dir_, and a second
// call to read replaces it.
class BuildingMetadataTest : public testing::TempDirTest {
 protected:
  Result<BuildingMetadata> read(const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back. Binary mode keeps the line ends exactly as the test spells
    // them.
    std::ofstream(dir_ / "meta.csv", std::ios::binary) << text;
    return BuildingMetadata::read(dir_ / "meta.csv");
  }
};

TEST_F(BuildingMetadataTest, ReadsAttributesById) {
  // The quoted fields hold commas that must not split them, and the trailing comma gives B,2 an
  // empty floor area, which is present but blank.
  auto metadata = read("id,type,floor area\r\nB1,office,100\r\n\"B,2\",\"shop, small\",\r\n");
  ASSERT_TRUE(metadata) << metadata.error().message();
  EXPECT_EQ(metadata->columns(), (std::vector<std::string>{"type", "floor area"}));
  ASSERT_TRUE(metadata->of("B,2"));
  EXPECT_EQ((*metadata->of("B,2"))[0], "shop, small");
  EXPECT_EQ((*metadata->of("B,2"))[1], "");
  EXPECT_FALSE(metadata->of("B3"));
  // Moved, the index still finds its ids.
  const BuildingMetadata moved = std::move(*metadata);
  EXPECT_EQ((*moved.of("B1"))[1], "100");
  const std::string_view buildings[] = {"B1", "B3", "B4"};
  // The join is counted from both sides: B3 and B4 have no row, and the row B,2 belongs to no
  // listed building.
  const MetadataMatch match = match_metadata(moved, buildings);
  EXPECT_EQ(match.buildings_without, 2U);
  EXPECT_EQ(match.first_without, "B3");
  EXPECT_EQ(match.ids_unmatched, 1U);
  EXPECT_EQ(match.first_unmatched, "B,2");
}

TEST_F(BuildingMetadataTest, RefusesWhatCannotBeJoined) {
  struct Case {
    std::string text, cause;
  };
  const Case cases[] = {
      {"id\nB1\n", "Its header names no attribute"},
      {"", "Its header names no attribute"},
      {"id,type\nB1,office\nB1,shop\n", "The building 'B1' has two rows"},
      {"id,type\nB1,office\n,shop\n", "Line 3: the id is empty"},
      {"id,type\nB1,office,extra\n", "3 fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto metadata = read(c.text);
    ASSERT_FALSE(metadata);
    std::string chain;
    // The context and the cause may sit in different links of the chain, so the links are joined
    // before searching.
    for (const std::string& part : metadata.error().chain()) chain += part + ": ";
    EXPECT_NE(chain.find("Failed to read the metadata file"), std::string::npos) << chain;
    EXPECT_NE(chain.find(c.cause), std::string::npos) << chain;
  }
  EXPECT_FALSE(BuildingMetadata::read(dir_ / "absent.csv"));
}

}  // namespace
}  // namespace tuq
