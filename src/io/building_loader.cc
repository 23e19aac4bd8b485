#include "io/building_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/huge_pages.h"
#include "core/progress.h"
#include "core/utf8.h"
#include "io/csv_chunk.h"
#include "io/formula_guard.h"
#include "io/month_columns.h"
#include "io/number_parser.h"
#include "io/plain_record.h"

namespace tuq {
namespace {

// A cell of a value column that gave no number: empty, or text (the first one kept with its
// line for the WARN).
void count_cell_issue(std::string_view cell, std::uint64_t line, CellIssues& column) {
  if (cell.find_first_not_of(" \t") == std::string_view::npos) {
    ++column.empty;
  } else if (column.not_numbers++ == 0) {
    column.first_text = std::string(cell);
    column.first_line = line;
  }
}

}  // namespace

BuildingRowParser::BuildingRowParser(const CsvRecord& header, bool decimal_comma)
    : decimal_comma_(decimal_comma) {
  // A repeated name reads the cell of its first column.
  std::unordered_map<std::string_view, std::size_t> first_column;
  for (std::size_t i = header.size(); i-- > 0;) first_column[header[i]] = i;
  const auto first_with_name = [&](std::string_view name) { return first_column.at(name); };
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (const auto month = month_of_column(header[i])) {
      value_columns_.emplace_back(header[i]);
      columns_.push_back({first_with_name(header[i]), *month});
    }
  }
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == "building_id" || header[i] == "cluster_number" || is_month_column(header[i]))
      continue;
    value_columns_.emplace_back(header[i]);
    columns_.push_back({first_with_name(header[i]), 0});
  }
  field_read_.assign(header.size(), 0);
  for (const Column& column : columns_) field_read_[column.field] = 1;
}

BuildingTable BuildingRowParser::make_table() const {
  std::vector<int> month_of_slot;
  month_of_slot.reserve(columns_.size());
  for (const Column& column : columns_) month_of_slot.push_back(column.month);
  return BuildingTable(month_of_slot);
}

bool BuildingRowParser::parse(const CsvRecord& row, BuildingTable& table,
                              std::vector<CellIssues>* issues) const {
  return parse_row(row, row.line(), table, issues);
}

bool BuildingRowParser::parse(std::span<const std::string_view> fields, std::uint64_t line,
                              BuildingTable& table, std::vector<CellIssues>* issues) const {
  return parse_row(fields, line, table, issues);
}

template <typename Row>
bool BuildingRowParser::parse_row(const Row& row, std::uint64_t line, BuildingTable& table,
                                  std::vector<CellIssues>* issues) const {
  const std::span<double> slots = table.open_row();
  bool any = false;
  bool gaps = false;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    const auto value = number(row[columns_[j].field]);
    if (!value) {
      gaps = true;
      continue;
    }
    any = true;
    slots[j] = *value;
  }
  if (!any) return false;
  table.commit_row(unguard_formula(row[0]));
  // Counted only for rows that become buildings, and only once a row is known to have gaps.
  if (gaps && issues != nullptr) {
    const std::span<const double> stored = table.values(table.size() - 1);
    for (std::size_t j = 0; j < columns_.size(); ++j) {
      if (!is_missing(stored[j])) continue;
      count_cell_issue(row[columns_[j].field], line, (*issues)[j]);
    }
  }
  return true;
}

std::optional<double> BuildingRowParser::number(std::string_view cell) const {
  if (!decimal_comma_ || cell.find(',') == std::string_view::npos) return parse_number(cell);
  std::string text(cell);
  std::ranges::replace(text, ',', '.');
  return parse_number(text);
}

bool BuildingRowParser::reads_plain(char delimiter) const {
  // A delimiter that can be part of a number would make the one-pass split ambiguous.
  const bool numeric = (delimiter >= '0' && delimiter <= '9') || delimiter == '.' ||
                       delimiter == '+' || delimiter == '-';
  return !decimal_comma_ && !numeric && delimiter != '"' && delimiter != '\r' &&
         delimiter != '\n' && !field_read_.empty();
}

std::size_t BuildingRowParser::parse_plain(std::string_view text, char delimiter,
                                           std::uint64_t line, BuildingTable& table,
                                           std::vector<CellIssues>* issues, PlainRow& room) const {
  const std::size_t fields = field_read_.size();
  room.cells.resize(fields);
  room.numbers.resize(fields);
  const char* const begin = text.data();
  const char* const p = read_plain_record(begin, begin + text.size(), delimiter, field_read_,
                                          room.cells, room.numbers);
  if (p == nullptr) return std::string_view::npos;

  const std::span<double> slots = table.open_row();
  bool any = false;
  bool gaps = false;
  for (std::size_t j = 0; j < columns_.size(); ++j) {
    const double value = room.numbers[columns_[j].field];
    slots[j] = value;
    if (is_missing(value)) {
      gaps = true;
    } else {
      any = true;
    }
  }
  const auto length = static_cast<std::size_t>(p - begin);
  if (!any) return length;
  table.commit_row(unguard_formula(room.cells[0]));
  if (gaps && issues != nullptr) {
    for (std::size_t j = 0; j < columns_.size(); ++j) {
      if (!is_missing(room.numbers[columns_[j].field])) continue;
      count_cell_issue(room.cells[columns_[j].field], line, (*issues)[j]);
    }
  }
  return length;
}

bool BuildingRowParser::accepts(const CsvRecord& row) const {
  for (const Column& column : columns_)
    if (number(row[column.field])) return true;
  return false;
}

namespace {

// Bytes left in a seekable stream, or 0 when that cannot be told without reading.
std::uint64_t remaining_bytes(std::istream& input) {
  const auto start = input.tellg();
  if (start == std::istream::pos_type(-1)) return 0;
  input.seekg(0, std::ios::end);
  const auto end = input.tellg();
  input.seekg(start);
  if (!input || end == std::istream::pos_type(-1) || end < start) {
    input.clear();
    input.seekg(start);
    return 0;
  }
  return static_cast<std::uint64_t>(end - start);
}

// Tables smaller than this fill quickly enough without a thread faulting their memory in.
constexpr std::size_t kPopulateBytes = std::size_t{32} << 20;

// A data record that cannot be read, placed within its chunk.
struct RecordFailure {
  bool bad_utf8;        // else a field count other than the header's
  std::uint64_t index;  // records before it in the chunk
  std::uint64_t line_breaks;
  std::uint64_t byte;
  std::size_t field_or_found;   // the field that is not UTF-8, or the fields found
  std::size_t valid_or_wanted;  // its valid bytes, or the header's field count
};

// The rows of one chunk, with every position counted from the chunk's start: the merge alone
// knows where the chunk is in the file.
struct WideChunk {
  BuildingTable table;
  std::vector<CellIssues> issues;  // first_line: line breaks before the row in the chunk
  std::uint64_t records = 0;
  std::uint64_t line_breaks = 0;
  std::uint64_t bytes = 0;
  std::optional<RecordFailure> failure;  // the first; the chunk's rows stop before it
  bool ready = false;                    // table and issues are shaped for the header
  std::size_t row_at = 0;                // where the merge put the rows in the whole table
  std::size_t id_at = 0;                 // and their identifiers
  // Divided: the chunk's rows the process keeps, and where every identifier went.
  std::size_t keep_first = 0;
  std::size_t keep_count = 0;
  std::size_t all_at = 0;
  std::size_t all_id_at = 0;
  BuildingRowParser::PlainRow plain_row;

  void clear() {
    table.clear();
    for (CellIssues& column : issues) column = CellIssues{};
    records = line_breaks = bytes = 0;
    failure.reset();
  }
};

// The failure of a record that the reader would refuse, if any.
std::optional<RecordFailure> check_record(const CsvChunkParser& parser, std::size_t header_fields) {
  const auto fields = parser.fields();
  if (fields.size() != header_fields)
    return RecordFailure{false,         parser.index(), parser.line_breaks(),
                         parser.byte(), fields.size(),  header_fields};
  if (is_ascii(parser.raw())) return std::nullopt;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t valid = utf8_valid_up_to(fields[i]);
    if (valid != fields[i].size())
      return RecordFailure{true, parser.index(), parser.line_breaks(), parser.byte(), i, valid};
  }
  return std::nullopt;
}

}  // namespace

Result<LoadedBuildings> load_buildings(std::istream& input, const WideDialect& dialect,
                                       std::size_t chunk_bytes,
                                       std::optional<RowDivision> division) {
  std::string skipped;
  for (std::uint64_t i = 0; i < dialect.skip_lines; ++i)
    if (!std::getline(input, skipped)) break;
  const std::uint64_t input_size = remaining_bytes(input);
  CsvReader reader(input, dialect.delimiter, dialect.skip_lines + 1);
  if (auto header = reader.read_header(); !header) return std::unexpected(header.error());
  // A file saved with another separator reads as one column; its first data row would fail
  // with a field count that does not say why.
  if (reader.header().size() == 1 && dialect.delimiter == ',') {
    for (const char separator : {';', '\t'}) {
      if (reader.header()[0].find(separator) == std::string_view::npos) continue;
      return fail(fmt::format(
          "The header is one field holding {}: the file seems to be separated by {}, not "
          "commas; read it with --delimiter {} (and --decimal-comma when numbers are written "
          "like 1,5)",
          separator == ';' ? "';'" : "tabs", separator == ';' ? "';'" : "tabs",
          separator == ';' ? "';'" : "$'\\t'"));
    }
  }
  const BuildingRowParser rows(reader.header(), dialect.decimal_comma);
  const std::size_t header_fields = reader.header().size();
  const std::size_t columns = rows.value_columns().size();

  LoadedBuildings loaded{
      rows.make_table(), rows.value_columns(), std::vector<CellIssues>(columns), {}, {}, {}};
  BuildingTable& buildings = loaded.buildings;
  const bool divided = division && division->parts > 1 && columns <= kMaxDividedColumns;
  const auto parts = static_cast<std::size_t>(divided ? division->parts : 1);
  const auto part = static_cast<std::size_t>(divided ? division->part : 0);
  loaded.share.divided = divided;
  if (divided) loaded.all_ids = BuildingTable(std::span<const int>());
  // The input row each part's rows begin at, once the reading has reached the part's bytes.
  std::vector<std::optional<std::size_t>> part_begins(parts + 1);
  part_begins[0] = 0;
  std::size_t input_rows = 0;
  const CsvReader::Rest rest = reader.take_rest();
  const bool plain_dialect = rows.reads_plain(dialect.delimiter);

  const auto parse = [&](std::string_view text, WideChunk& chunk) {
    if (!chunk.ready) {
      chunk.table = rows.make_table();
      chunk.issues.assign(columns, CellIssues{});
      chunk.ready = true;
    }
    chunk.bytes = text.size();
    const bool ascii = is_ascii(text);
    CsvChunkParser parser(text, dialect.delimiter);
    // Most records are plain: read in one pass; the rest (quotes, wrong field counts) go
    // through the full parser, which finds their failures too.
    const bool plain = ascii && plain_dialect;
    for (;;) {
      if (plain) {
        const std::string_view next = parser.rest();
        if (next.empty()) break;
        const std::size_t length =
            rows.parse_plain(next, dialect.delimiter, parser.total_line_breaks(), chunk.table,
                             &chunk.issues, chunk.plain_row);
        if (length != std::string_view::npos) {
          parser.skip_record(length);
          continue;
        }
      }
      if (!parser.next()) break;
      if (parser.fields().size() != header_fields || !ascii) {
        if (auto failure = check_record(parser, header_fields)) {
          chunk.failure = failure;
          return;
        }
      }
      rows.parse(parser.fields(), parser.line_breaks(), chunk.table, &chunk.issues);
    }
    chunk.records = parser.records();
    chunk.line_breaks = parser.total_line_breaks();
  };

  std::uint64_t next_record = rest.records;
  std::uint64_t next_line = rest.line;
  std::uint64_t next_byte = rest.byte;
  bool reserved = false;
  std::size_t reserved_rows = 0;
  std::size_t reserved_id_bytes = 0;
  // Faults in the table's memory beside the parsing; joined before the table may move, and at
  // the latest when it goes out of scope, before the table is handed on.
  std::jthread populating;
  const auto merge = [&](WideChunk& chunk) -> Status {
    if (chunk.failure) {
      const RecordFailure& f = *chunk.failure;
      const std::uint64_t index = next_record + f.index;
      const std::uint64_t line = next_line + f.line_breaks;
      const std::uint64_t byte = next_byte + f.byte;
      return fail(
          "Failed to read CSV record",
          f.bad_utf8 ? invalid_utf8_failure(index, line, byte, f.field_or_found, f.valid_or_wanted)
                     : field_count_failure(index, line, byte, f.field_or_found, f.valid_or_wanted));
    }
    const std::uint64_t read = next_byte + chunk.bytes;
    if (!reserved && !chunk.table.empty() && input_size > read) {
      // Reserving once for the whole file avoids the copies and the doubled peak of
      // repeated growth; capacity that stays unused is never touched.
      reserved = true;
      const double scale = static_cast<double>(input_size) / static_cast<double>(read) * 1.1;
      const auto rows_then =
          static_cast<std::size_t>(static_cast<double>(chunk.table.size()) * scale + 1024);
      const auto id_bytes_then =
          static_cast<std::size_t>(static_cast<double>(chunk.table.id_bytes()) * scale + 4096);
      buildings.reserve(rows_then, id_bytes_then);
      if (divided) loaded.all_ids.reserve(rows_then, id_bytes_then);
      reserved_rows = rows_then;
      reserved_id_bytes = id_bytes_then;
      // Fresh memory faulted in a page at a time costs a trap a page, on a virtual machine most
      // of a load's system time; faulted in by one call per array on a thread of its own it
      // costs less, and beside the parsing. Only the rows expected are faulted in, not the
      // reservation's margin, which stays untouched (and uncounted) when unused.
      const double expected = static_cast<double>(input_size) / static_cast<double>(read) * 0.98;
      const auto rows_expected = std::min(
          rows_then, static_cast<std::size_t>(static_cast<double>(chunk.table.size()) * expected));
      const auto id_bytes_expected = std::min(
          id_bytes_then,
          static_cast<std::size_t>(static_cast<double>(chunk.table.id_bytes()) * expected));
      if (!divided && rows_expected * columns * sizeof(double) >= kPopulateBytes) {
        const auto fresh = buildings.reserved_bytes(buildings.size(), rows_expected,
                                                    buildings.id_bytes(), id_bytes_expected);
        populating = std::jthread([fresh] {
          for (const std::span<std::byte> bytes : fresh) populate_pages(bytes.data(), bytes.size());
        });
      }
    }
    const std::size_t chunk_rows = chunk.table.size();
    chunk.keep_first = 0;
    chunk.keep_count = chunk_rows;
    if (divided) {
      for (std::size_t r = 1; r < parts; ++r) {
        if (part_begins[r]) continue;
        const double begins_at =
            static_cast<double>(r) * static_cast<double>(input_size) / static_cast<double>(parts);
        if (begins_at >= static_cast<double>(read)) break;
        // The chunk's rows taken as spread evenly over its bytes.
        const double into = std::max(
            0.0, (begins_at - static_cast<double>(next_byte)) / static_cast<double>(chunk.bytes));
        const std::size_t row = input_rows + static_cast<std::size_t>(
                                                 std::ceil(into * static_cast<double>(chunk_rows)));
        part_begins[r] = (row + kShareBlockRows - 1) / kShareBlockRows * kShareBlockRows;
      }
      const std::size_t end = input_rows + chunk_rows;
      const std::size_t from = part_begins[part].value_or(end);
      const std::size_t to = part_begins[part + 1].value_or(end);
      const std::size_t first = std::clamp(from, input_rows, end);
      chunk.keep_first = first - input_rows;
      chunk.keep_count = std::max(std::clamp(to, input_rows, end), first) - first;
      chunk.all_at = loaded.all_ids.size();
      chunk.all_id_at = loaded.all_ids.id_bytes();
      loaded.all_ids.make_room(chunk_rows, chunk.table.id_bytes());
    }
    input_rows += chunk_rows;
    if (populating.joinable() &&
        (buildings.size() + chunk.keep_count > reserved_rows ||
         buildings.id_bytes() + chunk.table.id_bytes(chunk.keep_first, chunk.keep_count) >
             reserved_id_bytes))
      populating.join();  // the table grows past its reservation: its arrays move
    chunk.row_at = buildings.size();
    chunk.id_at = buildings.id_bytes();
    buildings.make_room(chunk.keep_count, chunk.table.id_bytes(chunk.keep_first, chunk.keep_count));
    for (std::size_t j = 0; j < columns; ++j) {
      CellIssues& into = loaded.cell_issues[j];
      const CellIssues& from = chunk.issues[j];
      into.empty += from.empty;
      if (from.not_numbers == 0) continue;
      if (into.not_numbers == 0) {
        into.first_text = from.first_text;
        into.first_line = next_line + from.first_line;
      }
      into.not_numbers += from.not_numbers;
    }
    next_record += chunk.records;
    next_line += chunk.line_breaks;
    next_byte = read;
    progress().advance(chunk.bytes);
    return {};
  };

  const auto place = [&](const WideChunk& chunk) {
    buildings.fill_room(chunk.table, chunk.row_at, chunk.id_at, chunk.keep_first, chunk.keep_count);
    if (divided) loaded.all_ids.fill_room(chunk.table, chunk.all_at, chunk.all_id_at);
  };

  progress().start("Loading", input_size);
  const Status read = for_each_record_chunk<WideChunk>(input, rest.bytes, dialect.delimiter,
                                                       chunk_bytes, parse, merge, place);
  progress().finish();
  if (!read) {
    // The reader's words for an input that stops with an error, as the rows before it read.
    if (input.bad())
      return fail("Failed to read CSV record",
                  Failure("CSV error: I/O error: failed to read the input"));
    return std::unexpected(read.error());
  }
  if (input_rows == 0) {
    // Rows without a number are more often meter readings read as a table of buildings.
    if (next_record > rest.records)
      return fail("No valid building data found in CSV",
                  Failure("no row holds a number beside its building id; a file of meter "
                          "readings reads with --layout long (one reading a row), slots (a "
                          "building-day a row) or columns (a time a row)"));
    return fail("No valid building data found in CSV");
  }
  if (divided) {
    loaded.share.first = std::min(part_begins[part].value_or(input_rows), input_rows);
    loaded.share.total = input_rows;
  }
  return loaded;
}

}  // namespace tuq
