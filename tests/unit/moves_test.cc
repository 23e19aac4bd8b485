#include "cli/moves.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace tuq::cli {
namespace {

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
