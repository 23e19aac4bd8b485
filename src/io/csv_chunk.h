#pragma once
// The records of a piece of CSV text, parsed as the streaming reader (csv_reader.h) parses them,
// for parsers that work on many pieces of one input at once. A piece begins at a record start
// and ends at a record end or at the end of the input (record_ends.h finds such places);
// positions are counted from the piece's start, for the caller to add the piece's place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tuq {

// Length of the text in [begin, end) before the first delimiter or line end.
std::size_t unquoted_run(const char* begin, const char* end, char delimiter);

class CsvChunkParser {
 public:
  // `text` must outlive the parser.
  CsvChunkParser(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  // Reads the next record, skipping empty lines: false at the end of the text.
  bool next();

  // For a caller that reads simple records itself: skips empty lines and returns the text from
  // the next record's first byte on (empty at the end of the text). The record is then taken
  // either by next() or by skip_record(length of the record's text, its line end excluded),
  // which counts it as next() would but leaves fields() unset.
  std::string_view rest();
  void skip_record(std::size_t length);

  // The record's fields, valid until the next call of next().
  std::span<const std::string_view> fields() const { return fields_; }
  // The record's bytes in the text, line end excluded: for checks of the whole record.
  std::string_view raw() const { return text_.substr(byte_, end_ - byte_); }
  // Records before this one in the text.
  std::uint64_t index() const { return index_; }
  // Line breaks (CR, LF or CR LF) before the record's first byte.
  std::uint64_t line_breaks() const { return line_breaks_; }
  // Offset of the record's first byte in the text.
  std::size_t byte() const { return byte_; }
  // Records read so far.
  std::uint64_t records() const { return records_; }
  // Line breaks in the text read so far: all of them once next() has returned false.
  std::uint64_t total_line_breaks() const { return breaks_; }

 private:
  // Where a field's text is: in text_, or in unescaped_ for a quoted field.
  struct Span {
    std::size_t begin;
    std::size_t end;
    bool unescaped;
  };
  void count_breaks(std::size_t from, std::size_t to);
  void quoted_field();

  std::string_view text_;
  char delimiter_;
  std::size_t pos_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t breaks_ = 0;
  std::uint64_t index_ = 0;
  std::uint64_t line_breaks_ = 0;
  std::size_t byte_ = 0;
  std::size_t end_ = 0;
  std::vector<Span> spans_;
  std::string unescaped_;
  std::vector<std::string_view> fields_;
};

}  // namespace tuq
