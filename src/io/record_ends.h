#pragma once
// Where the records of CSV text end, so that one input can be cut into pieces that parse on
// their own: a record ends at a line feed outside a quoted field. Quoting is read as the CSV
// reader reads it (csv_reader.h): a quote opens a quoted field only as the field's first byte,
// a doubled quote inside one is a quote, and text after the closing quote continues the field.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tuq {

enum class CsvScanState : std::uint8_t {
  FieldStart,     // before a field's first byte: at the start, after a delimiter or a line end
  Unquoted,       // inside unquoted field text
  Quoted,         // inside a quoted field, where delimiters and line ends are text
  QuoteInQuoted,  // just past a quote inside a quoted field: its end, or the first of a pair
};

struct RecordEnds {
  static constexpr std::size_t npos = std::string_view::npos;
  std::size_t first = npos;  // offset just past the first line feed that ends a record
  std::size_t last = npos;   // offset just past the last one
  CsvScanState state = CsvScanState::FieldStart;  // the state after the text's last byte
};

// Scans `bytes`, which begin in `state` (FieldStart at the start of an input and just past a
// record end); `first` and `last` are npos when no record ends in them. A range cut at `last`
// leaves the rest starting in FieldStart.
RecordEnds find_record_ends(std::string_view bytes, char delimiter,
                            CsvScanState state = CsvScanState::FieldStart);

}  // namespace tuq
