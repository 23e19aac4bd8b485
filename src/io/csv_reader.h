#pragma once
// Streaming reader of the input CSV dialect: comma-separated (or another delimiter), double-quote
// quoting with doubled quotes, LF / CR / CR LF record ends, empty lines skipped, a leading UTF-8
// byte-order mark skipped, no trimming, no comments. The first record is the header and
// every data record must have the header's field count; fields must be valid UTF-8.
// Malformed quoting is read leniently: text after a closing quote joins the field, a quote
// inside an unquoted field is literal, and the end of input closes an open quoted field.

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"

namespace tuq {

// One record. Fields are views into a buffer that the next read into this record reuses.
class CsvRecord {
 public:
  std::size_t size() const { return ends_.size(); }
  std::string_view field(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  std::string_view operator[](std::size_t i) const { return field(i); }
  std::vector<std::string> to_strings() const;

  // 0-based record number; the header is record 0 and skipped empty lines do not count.
  std::uint64_t index() const { return index_; }
  // 1-based line on which the record starts (line ends inside quoted fields count).
  std::uint64_t line() const { return line_; }
  // 0-based offset of the record's first byte in the input, byte-order mark included.
  std::uint64_t byte() const { return byte_; }

 private:
  friend class CsvReader;
  std::string bytes_;              // the fields' text, back to back
  std::vector<std::size_t> ends_;  // end offset of each field in bytes_
  std::uint64_t index_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t byte_ = 0;
};

// The reader's failures for a data record (numbered as CsvRecord numbers it): field `field` is
// not valid UTF-8 from its byte `valid` on; the record has `found` fields, not `expected`.
Failure invalid_utf8_failure(std::uint64_t index, std::uint64_t line, std::uint64_t byte,
                             std::size_t field, std::size_t valid);
Failure field_count_failure(std::uint64_t index, std::uint64_t line, std::uint64_t byte,
                            std::size_t found, std::size_t expected);

class CsvReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Reads `input` in chunks of kBufferSize bytes; the stream must outlive the reader. Fields
  // are separated by `delimiter`; the input's first line is numbered `first_line` (lines
  // skipped before the reader count).
  explicit CsvReader(std::istream& input, char delimiter = ',', std::uint64_t first_line = 1);
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  // Reads the first record as the header; empty input gives a header of 0 fields. Fails on
  // a read error or a header that is not valid UTF-8.
  [[nodiscard]] Status read_header();
  const CsvRecord& header() const { return header_; }

  // Reads the next data record into `record` (reading the header first if needed): true
  // when a record was read, false at the end of the input. Fails on a read error, a field
  // count other than the header's, or a field that is not valid UTF-8.
  [[nodiscard]] Result<bool> read_record(CsvRecord& record);

  // What the reader has read from the input but not parsed, for another parser to go on with;
  // the reader reads no more. The bytes start at a record start (a CR LF pair that ended the
  // last record is consumed whole) and are valid while the reader lives.
  struct Rest {
    std::string_view bytes;
    std::uint64_t byte;     // input offset of the first byte
    std::uint64_t line;     // line of the first byte
    std::uint64_t records;  // records read so far, the header included
  };
  Rest take_rest();

 private:
  [[nodiscard]] Result<bool> parse_record(CsvRecord& record);
  [[nodiscard]] bool refill();
  void count_line_break(char c, std::uint64_t offset);

  std::istream& input_;
  std::array<char, kBufferSize> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::uint64_t offset_ = 0;  // input offset of buffer_[0]
  std::uint64_t line_ = 1;
  std::uint64_t cr_end_ = UINT64_MAX;  // offset just past the last CR seen
  std::uint64_t records_ = 0;
  bool started_ = false;
  bool eof_ = false;
  bool header_read_ = false;
  int read_error_ = -1;  // errno of a failed read (0 when unknown); -1 while none
  char delimiter_;
  CsvRecord header_;
};

}  // namespace tuq
