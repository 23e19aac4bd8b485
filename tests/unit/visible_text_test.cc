#include "core/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tuq {
namespace {

TEST(VisibleText, WritesOutEveryControlAndKeepsTheRest) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"plain id 42", "plain id 42"},
      {"", ""},
      {"Zürich 東京 €", "Zürich 東京 €"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // C1 controls are two bytes in UTF-8; their neighbours U+00A0 and U+007E stay.
      {"\xc2\x80\xc2\x9b\xc2\x9f", "\\u0080\\u009b\\u009f"},
      {"\xc2\xa0~", "\xc2\xa0~"},
      // Invalid UTF-8 as in paths: U+FFFD, then the controls around it written out.
      {"bad\xff\n", "bad\xef\xbf\xbd\\n"},
      {"\xc2", "\xef\xbf\xbd"},
      {"\xc2\n", "\xef\xbf\xbd\\n"},
      // A backslash is kept, so the program's own texts such as $'\t' read as written.
      {"--delimiter $'\\t'", "--delimiter $'\\t'"},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_text(c.raw), c.shown) << c.shown;
}

TEST(VisibleText, ResultHoldsNoControlWhateverTheInput) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) {
    every_byte += static_cast<char>(b);
    every_byte += static_cast<char>(0xC2);
    every_byte += static_cast<char>(b);
  }
  const std::string shown = visible_text(every_byte);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << i;
    if (byte == 0xC2 && i + 1 < shown.size()) {
      EXPECT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0) << i;
    }
  }
}

}  // namespace
}  // namespace tuq
