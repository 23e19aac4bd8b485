#include "cli/moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"

namespace tuq::cli {
namespace {

AnalysisResult rated(std::vector<RatedBuilding> buildings) {
  AnalysisResult result;
  result.rated_buildings = std::move(buildings);
  return result;
}

TEST(Moves, TheTableSpansTheModelsClustersWhateverARatingHolds) {
  const AnalysisResult old_run = rated({{"a", 1}, {"b", 2}, {"c", 4'000'000'000u}});
  const AnalysisResult new_run = rated({{"c", 1}, {"a", 2}, {"b", 2}, {"d", 1}});
  const Moves moves = match_buildings(old_run, new_run, 2);
  EXPECT_EQ(moves.shared.size(), 3u);
  EXPECT_EQ(moves.moved, 2u);
  EXPECT_EQ(moves.top_rating, 2u);
  // A rating beyond the model's clusters counts as not clustered.
  EXPECT_EQ(moves.count,
            (std::vector<std::vector<std::uint64_t>>{{0, 1, 0}, {0, 0, 1}, {0, 0, 1}}));
  const std::string table = moves_table(moves, {{1, "low"}, {2, "high"}});
  EXPECT_EQ(table.substr(0, table.find('\n')), "3 buildings in both files, 2 changed cluster");
  EXPECT_NE(table.find("  0         1         2\n"), std::string::npos) << table;
}

// Labels are read from the model file: on the terminal their controls are written out, and a
// long one is cut at a whole character.
TEST(MovesTable, LabelsShowVisiblyAndClipOnWholeCharacters) {
  Moves moves;
  moves.top_rating = 2;
  moves.count = {{0, 0, 0}, {0, 3, 1}, {0, 0, 2}};
  std::string accents = "x";
  for (int i = 0; i < 15; ++i) accents += "\xc3\xa9";  // é
  const std::string table = moves_table(moves, {{1, "\x1b[2J\nforged"}, {2, accents}});
  EXPECT_TRUE(is_valid_utf8(table));
  EXPECT_NE(table.find("1 \\x1b[2J\\nforged"), std::string::npos) << table;
  EXPECT_NE(table.find("2 " + accents.substr(0, 29) + " "), std::string::npos) << table;
  EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
}

}  // namespace
}  // namespace tuq::cli
