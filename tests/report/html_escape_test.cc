/*
 * Checks that markup characters become entities, valid UTF-8 passes unchanged, and control
 * characters, noncharacters and malformed bytes become U+FFFD.
 */
#include "report/html_escape.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tuq::report {
namespace {

TEST(HtmlEscape, EscapesMarkupAndReplacesWhatNoParserAccepts) {
  const std::string_view kReplacement = "\xEF\xBF\xBD";
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x01b"
  // would be one character. The number of replacements matters too: a sequence cut short gives
  // one, a surrogate's three bytes give three.
  const Case cases[] = {
      {"<b>&\"'", "&lt;b&gt;&amp;&quot;&#39;"},
      {"plain text, tab\tand\nline", "plain text, tab\tand\nline"},
      {"Zürich \xE2\x82\xAC \xF0\x9F\x8F\xA0", "Zürich \xE2\x82\xAC \xF0\x9F\x8F\xA0"},
      {"a\x01"
       "b\x7F",
       fmt::format("a{0}b{0}", kReplacement)},
      {"\xC2\x85", std::string(kReplacement)},  // C1 control
      {"a\xFF"
       "b",
       fmt::format("a{}b", kReplacement)},                       // never valid
      {"\xE2\x82", std::string(kReplacement)},                   // cut short: one
      {"\xED\xA0\x80", fmt::format("{0}{0}{0}", kReplacement)},  // surrogate
      {"\xC0\xAF", fmt::format("{0}{0}", kReplacement)},         // overlong
      {"\xEF\xBF\xBE", std::string(kReplacement)},               // U+FFFE
  };
  for (const Case& c : cases) EXPECT_EQ(escape_html(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tuq::report
