#pragma once
// The text of a readings file: its dialect (separator, decimal comma, time format), a line
// split into fields, the cells of a reading and the header above the data.

#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "io/timestamp.h"

namespace tuq {

struct ReadingsDialect {
  char delimiter = ',';
  bool decimal_comma = false;                   // "1,5" is one and a half
  std::optional<TimeFormat> time_format;        // none: ISO 8601
  std::optional<std::int64_t> slot_codes_from;  // day 1 of day-slot codes (see TimeReader)
  std::vector<std::string> missing_words;       // more words for a missing reading, any case
};

// One line split at the delimiter. A field in double quotes may hold the delimiter, and a
// doubled quote inside stands for one; a quoted field never spans lines. The fields are views
// valid until the next split.
class FieldSplitter {
 public:
  void split(std::string_view line, char delimiter);
  std::size_t size() const { return fields_.size(); }
  std::string_view operator[](std::size_t i) const { return fields_[i]; }
  // Whether the line ended inside a quoted field: the field goes on past the line end, which
  // readings do not allow, or its closing quote is missing.
  bool open_quote() const { return open_quote_; }

 private:
  std::vector<std::string_view> fields_;
  std::vector<std::string> unquoted_;  // storage for quoted fields, by position
  std::vector<std::size_t> quoted_;    // positions of this line's quoted fields
  bool open_quote_ = false;
};

// The message for a line that ends inside a quoted field.
std::string open_quote_message();

// A cell of energy: a finite number, a missing reading (empty or blank, Null, NA, N/A, NaN in
// any case, NaN with a sign too, or one of `missing_words` in any case), an infinity (written,
// or a number beyond the range of a double), or text that is none of these.
enum class CellKind { Number, Missing, Infinite, Text };
CellKind read_energy(std::string_view cell, bool decimal_comma, double& value,
                     std::span<const std::string> missing_words = {});

// Reads timestamp cells in the dialect's format (surrounding spaces ignored). Cells of the day
// of the previous cell, as most are, reuse its date.
//
// Day-slot codes are digits: all but the last two count days from the dialect's day 1, the
// last two the half hour of the day, 01 (00:00-00:30) to 48. The day the clocks go back has
// 50 half hours; which of them repeat is not in the code, so slots 49 and 50 are read as
// beyond the day (nullopt, with beyond_day() true) for the caller to leave out and count. The
// day the clocks go forward has 46 and reads as any other.
class TimeReader {
 public:
  explicit TimeReader(const ReadingsDialect& dialect) : dialect_(&dialect) {}
  std::optional<Minute> read(std::string_view cell);
  // Whether the last cell read was a day-slot code of slot 49 or 50.
  bool beyond_day() const { return beyond_day_; }

 private:
  std::optional<Minute> read_slot_code(std::string_view cell);
  bool beyond_day_ = false;
  static constexpr std::size_t kDateChars = 10;  // YYYY-MM-DD
  const ReadingsDialect* dialect_;
  char date_[kDateChars] = {};
  bool has_date_ = false;
  Minute date_start_ = 0;
};

// The header after `skip_lines` lines (and any empty lines below them), a leading byte-order
// mark removed. `line` is the header's 1-based line number. Fails for a header that ends
// inside a quoted field.
//
// With `no_header` the line is the first row of data instead: the columns are named by number
// ("1", "2", ...) and the line is kept in `first_row` for the reader to read.
struct Header {
  std::vector<std::string> names;
  std::uint64_t line = 0;
  std::optional<std::string> first_row;
};
[[nodiscard]] Result<Header> read_header(std::istream& input, std::uint64_t skip_lines,
                                         char delimiter, bool no_header = false);

// "{name}" as a delimiter for messages: ';', tab, ...
std::string delimiter_name(char delimiter);

// Position of the column named `name` in `header`. Fails with "Column '{name}' not found in the
// header (columns: a, b, c)".
[[nodiscard]] Result<std::size_t> find_column(const Header& header, std::string_view name);

// A failure on a line of a readings file, before its line number is known to the file.
struct LineFailure {
  std::uint64_t line = 0;  // within its chunk, 0-based
  std::string message;
};

}  // namespace tuq
