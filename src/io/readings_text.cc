/*
 * Turns the text of readings into values: lines into fields, cells into energies or minutes, and
 * the start of the input into column names. read_header() consumes the stream up to and including
 * the header line, and find_column() looks up names in its result. FieldSplitter cuts a row into
 * cells, which read_energy() and TimeReader::read() then interpret. The splitter and the time
 * reader keep state from call to call, so one object must not serve two threads at once.
 */
#include "io/readings_text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "io/ascii_case.h"
#include "io/number_parser.h"

namespace tuq {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Plain fields are views into `line`, quoted ones into the splitter's own strings, so they last
// only while the line does and until the next split(). A delimiter at the end gives an empty last
// field: "a," has two.
void FieldSplitter::split(std::string_view line, char delimiter) {
  fields_.clear();
  quoted_.clear();
  open_quote_ = false;
  std::size_t pos = 0;
  for (;;) {
    if (pos < line.size() && line[pos] == '"') {
      const std::size_t index = fields_.size();
      // The strings are indexed by field number and kept between lines, so their memory is reused
      // from row to row.
      if (unquoted_.size() <= index) unquoted_.resize(index + 1);
      std::string& text = unquoted_[index];
      text.clear();
      ++pos;
      bool closed = false;
      while (pos < line.size()) {
        const char c = line[pos++];
        if (c != '"') {
          text.push_back(c);
        } else if (pos < line.size() && line[pos] == '"') {
          // Two quotes in a row inside a quoted field stand for one.
          text.push_back('"');
          ++pos;
        } else {
          closed = true;
          break;
        }
      }
      open_quote_ = open_quote_ || !closed;
      // Text after the closing quote joins the field, as the wide reader reads it.
      while (pos < line.size() && line[pos] != delimiter) text.push_back(line[pos++]);
      // Its view is taken at the end: a later quoted field may move the strings.
      fields_.emplace_back();
      quoted_.push_back(index);
    } else {
      // Fields are short: a plain scan beats a library search per field.
      std::size_t end = pos;
      while (end < line.size() && line[end] != delimiter) ++end;
      fields_.push_back(line.substr(pos, end - pos));
      pos = end;
    }
    if (pos >= line.size()) break;
    ++pos;  // the delimiter
  }
  for (const std::size_t index : quoted_) fields_[index] = unquoted_[index];
}

std::string open_quote_message() {
  return "a quoted field starts on this line but does not end on it (a quoted field that spans "
         "lines is not supported in readings)";
}

// `value` is written only when the result is CellKind::Number. The words for a missing reading are
// tested before the cell is parsed as a number.
CellKind read_energy(std::string_view cell, bool decimal_comma, double& value,
                     std::span<const std::string> missing_words) {
  cell = trim(cell);
  if (cell.empty() || equals_ignoring_case(cell, "null") || equals_ignoring_case(cell, "na") ||
      equals_ignoring_case(cell, "n/a"))
    return CellKind::Missing;
  for (const std::string& word : missing_words)
    if (equals_ignoring_case(cell, word)) return CellKind::Missing;
  std::optional<double> number;
  // Only a cell with a comma is copied and changed: "1,5" is parsed as "1.5". One of more than 64
  // characters does not fit the buffer and counts as text.
  if (decimal_comma && cell.find(',') != std::string_view::npos) {
    char buffer[64];
    if (cell.size() > sizeof buffer) return CellKind::Text;
    for (std::size_t i = 0; i < cell.size(); ++i) buffer[i] = cell[i] == ',' ? '.' : cell[i];
    number = parse_number_as_written(std::string_view(buffer, cell.size()));
  } else {
    number = parse_number_as_written(cell);
  }
  if (!number) return CellKind::Text;
  // NaN with or without a sign is a missing reading; an infinity, written or from a number too
  // large for a double, is no reading at all.
  if (std::isnan(*number)) return CellKind::Missing;
  if (std::isinf(*number)) return CellKind::Infinite;
  value = *number;
  return CellKind::Number;
}

// The last two digits are the half hour and those before them the day, both counted from 1.
// "19503" is day 195, slot 3: 194 days after slot_codes_from, at (3 - 1) * 30 = 60 minutes, 01:00.
std::optional<Minute> TimeReader::read_slot_code(std::string_view cell) {
  constexpr std::size_t kMaxDigits = 9;  // a million days is beyond any meter
  if (cell.size() < 3 || cell.size() > kMaxDigits) return std::nullopt;
  std::int64_t day = 0;
  for (std::size_t i = 0; i + 2 < cell.size(); ++i) {
    if (cell[i] < '0' || cell[i] > '9') return std::nullopt;
    day = day * 10 + (cell[i] - '0');
  }
  const char tens = cell[cell.size() - 2], ones = cell[cell.size() - 1];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
  const int slot = (tens - '0') * 10 + (ones - '0');
  if (day < 1 || slot < 1 || slot > 50) return std::nullopt;
  if (slot > 48) {
    // The flag tells these slots from a malformed cell, as both give no time. read() clears it for
    // each cell.
    beyond_day_ = true;
    return std::nullopt;
  }
  return (*dialect_->slot_codes_from + day - 1) * kMinutesPerDay + (slot - 1) * 30;
}

std::optional<Minute> TimeReader::read(std::string_view cell) {
  cell = trim(cell);
  beyond_day_ = false;
  if (dialect_->slot_codes_from) return read_slot_code(cell);
  if (dialect_->time_format) return dialect_->time_format->parse(cell);
  // When the cell starts with the date parsed last, only its time of day is parsed and added to
  // that date's first minute.
  if (has_date_ && cell.size() > kDateChars &&
      (cell[kDateChars] == 'T' || cell[kDateChars] == ' ') &&
      std::memcmp(cell.data(), date_, kDateChars) == 0) {
    const auto time = parse_iso_time_of_day(cell.substr(kDateChars + 1));
    if (!time) return std::nullopt;
    return date_start_ + *time;
  }
  const auto at = parse_iso_timestamp(cell);
  if (at && cell.size() >= kDateChars) {
    std::memcpy(date_, cell.data(), kDateChars);
    date_start_ = *parse_iso_timestamp(cell.substr(0, kDateChars));
    has_date_ = true;
  }
  return at;
}

Result<Header> read_header(std::istream& input, std::uint64_t skip_lines, char delimiter,
                           bool no_header) {
  Header header;
  std::string line;
  for (;;) {
    if (!std::getline(input, line)) {
      if (input.bad()) return fail("Failed to read the input");
      return fail(fmt::format("The input ends before its header (line {})", header.line + 1));
    }
    ++header.line;
    // Left in, the UTF-8 byte order mark would become part of the first column's name, and
    // find_column() would not match it.
    if (header.line == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Skipped and empty lines have been counted already, so messages give the line's number in the
    // input.
    if (header.line <= skip_lines || line.empty()) continue;
    break;
  }
  FieldSplitter fields;
  fields.split(line, delimiter);
  if (fields.open_quote())
    return fail(fmt::format("The header on line {}: {}", header.line, open_quote_message()));
  // Without a header this line is already a reading and is gone from the stream, so first_row
  // hands it on. The columns are named "1", "2" and so on.
  if (no_header) {
    for (std::size_t i = 0; i < fields.size(); ++i) header.names.push_back(std::to_string(i + 1));
    // `fields` holds views into `line`, so the move must come after their last use.
    header.first_row = std::move(line);
    return header;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) header.names.emplace_back(trim(fields[i]));
  return header;
}

std::string delimiter_name(char delimiter) {
  if (delimiter == '\t') return "tab";
  return fmt::format("'{}'", delimiter);
}

Result<std::size_t> find_column(const Header& header, std::string_view name) {
  // The match is exact, case included, and the first of several columns with the same name wins.
  for (std::size_t i = 0; i < header.names.size(); ++i)
    if (header.names[i] == name) return i;
  return fail(fmt::format("Column '{}' not found in the header on line {} (columns: {})", name,
                          header.line, fmt::join(header.names, ", ")));
}

}  // namespace tuq
