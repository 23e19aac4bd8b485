#include "io/building_loader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/progress.h"
#include "io/month_columns.h"
#include "io/number_parser.h"

namespace tuq {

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
}

BuildingTable BuildingRowParser::make_table() const {
  std::vector<int> month_of_slot;
  month_of_slot.reserve(columns_.size());
  for (const Column& column : columns_) month_of_slot.push_back(column.month);
  return BuildingTable(month_of_slot);
}

bool BuildingRowParser::parse(const CsvRecord& row, BuildingTable& table,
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
  table.commit_row(row[0]);
  // Counted only for rows that become buildings, and only once a row is known to have gaps.
  if (gaps && issues != nullptr) {
    const std::span<const double> stored = table.values(table.size() - 1);
    for (std::size_t j = 0; j < columns_.size(); ++j) {
      if (!is_missing(stored[j])) continue;
      const std::string_view cell = row[columns_[j].field];
      CellIssues& column = (*issues)[j];
      if (cell.find_first_not_of(" \t") == std::string_view::npos) {
        ++column.empty;
      } else if (column.not_numbers++ == 0) {
        column.first_text = std::string(cell);
        column.first_line = row.line();
      }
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

// Rows read before the row count of the whole input is extrapolated from their size.
constexpr std::uint64_t kSampleRows = 1024;

}  // namespace

Result<LoadedBuildings> load_buildings(std::istream& input, const WideDialect& dialect) {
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

  LoadedBuildings loaded{rows.make_table(), rows.value_columns(),
                         std::vector<CellIssues>(rows.value_columns().size())};
  BuildingTable& buildings = loaded.buildings;
  std::uint64_t sample_id_bytes = 0;
  CsvRecord row;
  progress().start("Loading", input_size);
  std::uint64_t reported = 0;
  for (;;) {
    auto got = reader.read_record(row);
    if (!got) {
      progress().finish();
      return fail("Failed to read CSV record", std::move(got.error()));
    }
    if (!*got) break;
    progress().advance(row.byte() - reported);
    reported = row.byte();
    if (row.index() <= kSampleRows) sample_id_bytes += row[0].size();
    if (row.index() == kSampleRows && input_size > row.byte()) {
      // Reserving once for the whole file avoids the copies and the doubled peak of
      // repeated growth; capacity that stays unused is never touched.
      const double scale = static_cast<double>(input_size) / static_cast<double>(row.byte()) * 1.1;
      buildings.reserve(
          static_cast<std::size_t>(static_cast<double>(kSampleRows) * scale) + kSampleRows,
          static_cast<std::size_t>(static_cast<double>(sample_id_bytes) * scale) + 4096);
    }
    rows.parse(row, buildings, &loaded.cell_issues);
  }
  progress().finish();
  if (buildings.empty()) return fail("No valid building data found in CSV");
  return loaded;
}

}  // namespace tuq
