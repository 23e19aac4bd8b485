#include "io/record_ends.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tuq {
namespace {

constexpr std::size_t npos = RecordEnds::npos;
using S = CsvScanState;

TEST(RecordEndsTest, LineFeedsOutsideQuotedFields) {
  const struct {
    std::string_view bytes;
    S start;
    std::size_t first, last;
    S state;
  } cases[] = {
      {"", S::FieldStart, npos, npos, S::FieldStart},
      {"a,b\nc,d\n", S::FieldStart, 4, 8, S::FieldStart},
      {"a,b\r\nc", S::FieldStart, 5, 5, S::Unquoted},
      {"a,\"x\ny\"\nb,", S::FieldStart, 8, 8, S::FieldStart},
      {"\"x\"\"\n\"\"\"\n", S::FieldStart, 9, 9, S::FieldStart},  // doubled quotes around a LF
      {"a\"b\nc", S::FieldStart, 4, 4, S::Unquoted},              // a quote inside a field is text
      {"\"a\"b\"\nc", S::FieldStart, 6, 6, S::Unquoted},          // text after the closing quote
      {"\"open\n", S::FieldStart, npos, npos, S::Quoted},
      // Carried over from the bytes before: inside a quoted field, or just past its quote.
      {"x\ny\",z\n", S::Quoted, 7, 7, S::FieldStart},
      {"\"\n\"\n", S::QuoteInQuoted, 4, 4, S::FieldStart},
      {"\n\"x", S::QuoteInQuoted, 1, 1, S::Quoted},
      {"\"x", S::Unquoted, npos, npos, S::Unquoted},
  };
  for (const auto& c : cases) {
    const RecordEnds ends = find_record_ends(c.bytes, ',', c.start);
    EXPECT_EQ(ends.first, c.first) << c.bytes;
    EXPECT_EQ(ends.last, c.last) << c.bytes;
    EXPECT_EQ(ends.state, c.state) << c.bytes;
  }
  // Only the delimiter given starts a field.
  EXPECT_EQ(find_record_ends("a;\"x\ny\"\n", ';').last, 8u);
  EXPECT_EQ(find_record_ends("a;\"x\ny\"\n", ',').first, 5u);
}

}  // namespace
}  // namespace tuq
