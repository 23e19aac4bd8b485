/*
 * Feeds CSV text to the reader through streams and checks the fields, the record positions and the
 * exact failure messages. The order of calls is the same throughout: read_header once, then
 * read_record until it gives false for the end of input or a failure. Most cases go through a
 * helper that gathers the records or the first error. The others drive the reader directly to look
 * at positions, at text laid out across the ends of its buffer, and at a stream that breaks while
 * being read.
 */
#include "io/csv_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuq {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Header followed by the data records, or the first failure's message.
struct ReadOutcome {
  // Records read before a failure stay here, so `error` has to be checked as well to know that the
  // list is complete.
  Rows records;
  std::string error;
};

// read_record has three outcomes: a failure, false at the end of input, and true with `record`
// filled. The one `record` is used for every call, so its fields are copied out as strings before
// the next call.
ReadOutcome read_all(const std::string& text) {
  std::istringstream in(text);
  CsvReader reader(in);
  ReadOutcome out;
  if (auto header = reader.read_header(); !header) {
    out.error = header.error().message();
    return out;
  }
  // Added even when it has no fields, which is why empty input is expected as `{{}}`, one empty
  // header, and not as an empty list.
  out.records.push_back(reader.header().to_strings());
  CsvRecord record;
  for (;;) {
    auto got = reader.read_record(record);
    if (!got) {
      out.error = got.error().message();
      return out;
    }
    if (!*got) return out;
    out.records.push_back(record.to_strings());
  }
}

struct DialectCase {
  const char* name;
  std::string input;
  Rows expected;  // header first
};

TEST(CsvReaderTest, Dialect) {
  // In `"x""y"z"` the doubled quote gives one quote, the quote after `y` closes the quoted part,
  // and the rest is taken literally, giving `x"yz"`. Empty lines are skipped, before the header
  // too, but a line of only `,,` is a record of three empty fields.
  const DialectCase cases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"quoted delimiter and doubled quote",
       "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n",
       {{"a", "b"}, {"x,y", "say \"hi\""}}},
      {"line ends inside quotes", "a,b\n\"l1\nl2\r\nl3\",x\n", {{"a", "b"}, {"l1\nl2\r\nl3", "x"}}},
      {"CR, CRLF, LF and empty lines",
       "\r\n\na,b\r\n\r\n1,2\r3,4\n\n\n5,6\r",
       {{"a", "b"}, {"1", "2"}, {"3", "4"}, {"5", "6"}}},
      {"byte-order mark skipped",
       "\xEF\xBB\xBF"
       "a,b\n1,2\n",
       {{"a", "b"}, {"1", "2"}}},
      {"mark only at the very start", "a,\xEF\xBB\xBF\n", {{"a", "\xEF\xBB\xBF"}}},
      {"no trimming", " a , b\n 1 ,2 \n", {{" a ", " b"}, {" 1 ", "2 "}}},
      {"text after closing quote joins the field",
       "a,b\n\"ab\"cd,\"x\"\"y\"z\"\n",
       {{"a", "b"}, {"abcd", "x\"yz\""}}},
      {"quote inside unquoted field is literal", "a,b\nx\"y,z\"\n", {{"a", "b"}, {"x\"y", "z\""}}},
      {"end of input closes an open quote", "a,b\n1,\"open\nend", {{"a", "b"}, {"1", "open\nend"}}},
      {"empty fields", "a,b,c\n,,\n\"\",x,\n", {{"a", "b", "c"}, {"", "", ""}, {"", "x", ""}}},
      {"empty input", "", {{}}},
      {"only line ends", "\n\r\n\r", {{}}},
      {"header only", "id\n", {{"id"}}},
  };
  for (const auto& c : cases) {
    const ReadOutcome out = read_all(c.input);
    EXPECT_EQ(out.error, "") << c.name;
    EXPECT_EQ(out.records, c.expected) << c.name;
  }
}

TEST(CsvReaderTest, RecordPositionsCountRecordsLinesAndBytes) {
  // Record starts: header at byte 3 (after the mark), "1" after an empty CRLF line, a
  // quoted field spanning two lines, then a record after a lone CR.
  const std::string text =
      "\xEF\xBB\xBF"
      "a,b\r\n\r\n1,\"x\ny\"\r2,3\n";
  std::istringstream in(text);
  CsvReader reader(in);
  ASSERT_TRUE(reader.read_header());
  // The header is record 0. Lines count from 1 and bytes from 0, with the three bytes of the mark
  // included.
  EXPECT_EQ(reader.header().index(), 0u);
  EXPECT_EQ(reader.header().line(), 1u);
  EXPECT_EQ(reader.header().byte(), 3u);
  CsvRecord record;
  ASSERT_TRUE(reader.read_record(record).value());
  EXPECT_EQ(record.index(), 1u);
  EXPECT_EQ(record.line(), 3u);
  EXPECT_EQ(record.byte(), 10u);
  ASSERT_TRUE(reader.read_record(record).value());
  // The record before covers bytes 10 to 16 and its CR is byte 17. The LF inside its quotes and
  // the CR each count as a line, which takes the count from 3 to 5.
  EXPECT_EQ(record.index(), 2u);
  EXPECT_EQ(record.line(), 5u);
  EXPECT_EQ(record.byte(), 18u);
  // The end of input is a successful result holding false; value() would not be usable on a
  // failure.
  EXPECT_FALSE(reader.read_record(record).value());
}

TEST(CsvReaderTest, FailureMessages) {
  const struct {
    const char* name;
    std::string input;
    std::string error;
  } cases[] = {
      {"one field too few", "a,b\n1,2\n\n3\n",
       "CSV error: record 2 (line: 4, byte: 9): found record with 1 fields, but the previous "
       "record has 2 fields"},
      {"one field too many", "a,b\r\n1,2,3",
       "CSV error: record 1 (line: 2, byte: 5): found record with 3 fields, but the previous "
       "record has 2 fields"},
      {"invalid byte in a data field", "a,b\n1,x\xFFy\n",
       "CSV parse error: record 1 (line 2, field: 1, byte: 4): invalid utf-8: invalid UTF-8 in "
       "field 1 near byte index 1"},
      {"invalid header", "ok,\xC3(\n1,2\n",
       "CSV parse error: record 0 (line 1, field: 1, byte: 0): invalid utf-8: invalid UTF-8 in "
       "field 1 near byte index 0"},
      // Valid as one byte string, but the sequence is split between two fields.
      {"sequence split by a delimiter", "a,b\n\xE2\x82,\xAC\n",
       "CSV parse error: record 1 (line 2, field: 0, byte: 4): invalid utf-8: invalid UTF-8 in "
       "field 0 near byte index 0"},
      // The field count is checked before the text.
      {"count before encoding", "a,b\n\xFF\n",
       "CSV error: record 1 (line: 2, byte: 4): found record with 1 fields, but the previous "
       "record has 2 fields"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.input).error, c.error) << c.name;
  // Multi-byte text that is valid stays untouched.
  EXPECT_EQ(read_all("n\n\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n").records.back()[0],
            "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
}

TEST(CsvReaderTest, RecordsSpanningTheReadBuffer) {
  // The buffer ends inside a quoted field (between the two quotes of a doubled quote) and,
  // later, between the CR and LF of a line end.
  const std::size_t n = CsvReader::kBufferSize;
  // The header takes 4 bytes and `first` n - 8, so the comma is at n - 4, the opening quote at n -
  // 3 and `q` at n - 2. The buffer then ends on a quote that may close the field or be half of a
  // pair; only the next byte, in the next fill, tells.
  const std::string first(n - 8, 'x');  // puts the first quote of "" at offset n - 1
  std::string text = "a,b\n" + first + ",\"q\"\"r\"\n";
  // Brings the text to 2n - 3 bytes, so the comma, `z` and CR fill the second buffer and the LF is
  // the first byte of the third.
  const std::string filler(2 * n - text.size() - 3, 'y');
  text += filler + ",z\r\n3,4\n";
  // Guards the arithmetic above: if the text is laid out differently, the test stops here instead
  // of passing without meeting the buffer's end.
  ASSERT_EQ(text[2 * n - 1], '\r');
  const ReadOutcome out = read_all(text);
  ASSERT_EQ(out.error, "");
  ASSERT_EQ(out.records.size(), 4u);
  EXPECT_EQ(out.records[1], (std::vector<std::string>{first, "q\"r"}));
  EXPECT_EQ(out.records[2], (std::vector<std::string>{filler, "z"}));
  EXPECT_EQ(out.records[3], (std::vector<std::string>{"3", "4"}));

  std::istringstream in(text + "5\n");
  CsvReader reader(in);
  ASSERT_TRUE(reader.read_header());
  CsvRecord record;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.read_record(record).value());
  auto bad = reader.read_record(record);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "CSV error: record 4 (line: 5, byte: " + std::to_string(2 * n + 5) +
                "): found record with 1 fields, but the previous record has 2 fields");
}

// A stream whose storage fails after the first bytes.
class FailingBuffer : public std::streambuf {
 protected:
  // The first call offers the four bytes of text and the second throws. The standard read
  // functions of std::istream catch such an exception and set badbit, so a reader must tell a
  // broken stream from one that has ended.
  int_type underflow() override {
    if (served_) throw std::runtime_error("device gone");
    served_ = true;
    // Four, not five: the array's closing NUL is not part of the text.
    setg(text_, text_, text_ + 4);
    return traits_type::to_int_type(text_[0]);
  }

 private:
  char text_[5] = "a,b\n";
  bool served_ = false;
};

TEST(CsvReaderTest, ReadErrorIsAFailure) {
  FailingBuffer buffer;
  std::istream in(&buffer);
  CsvReader reader(in);
  auto header = reader.read_header();
  ASSERT_FALSE(header);
  // Tests for a prefix, as rfind from position 0 can match only there; the wording after it is
  // left open. The failure is expected from read_header although the bytes served hold a whole
  // header line, since the reader asks the stream for more before it returns the header.
  EXPECT_EQ(header.error().message().rfind("CSV error: I/O error: ", 0), 0u)
      << header.error().message();
}

}  // namespace
}  // namespace tuq
