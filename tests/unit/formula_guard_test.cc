#include "io/formula_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace tuq {
namespace {

TEST(FormulaGuard, QuotesTextThatWouldStartAFormula) {
  const struct {
    std::string text;
    std::string cell;
  } cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@x", "'@x"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      // Leading quotes in the text itself: quoted once more only when what follows them
      // needs the guard, so that reading back is unambiguous.
      {"'=x", "''=x"},
      {"''-x", "'''-x"},
      {"'x", "'x"},
      {"'", "'"},
      {"O'Brien", "O'Brien"},
      {"plain", "plain"},
      {"", ""},
      {"1=2", "1=2"},
      {"\nx", "\nx"},
      {" =x", " =x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard_formula(c.text), c.cell) << c.text;
    EXPECT_EQ(unguard_formula(c.cell), c.text) << c.cell;
  }
}

// Every text of up to three characters from an alphabet of the characters that matter reads
// back as it was written.
TEST(FormulaGuard, EveryShortTextReadsBack) {
  const std::string alphabet = "'=+-@\t\rx";
  std::vector<std::string> texts = {""};
  for (int length = 0; length < 3; ++length) {
    const std::size_t before = texts.size();
    for (std::size_t i = 0; i < before; ++i)
      for (const char c : alphabet)
        if (texts[i].size() == static_cast<std::size_t>(length)) texts.push_back(texts[i] + c);
  }
  for (const std::string& text : texts) {
    EXPECT_EQ(unguard_formula(guard_formula(text)), text) << text;
    const std::string cell = guard_formula(text);
    EXPECT_FALSE(cell.starts_with('=') || cell.starts_with('+') || cell.starts_with('-') ||
                 cell.starts_with('@') || cell.starts_with('\t') || cell.starts_with('\r'))
        << cell;
  }
}

}  // namespace
}  // namespace tuq
