#pragma once
// Turns the input CSV into the building table and the ordered value-column list.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "io/building_table.h"
#include "io/csv_reader.h"
#include "io/line_chunks.h"
#include "io/row_share.h"

namespace tuq {

// Cells of one value column that hold no number, over the accepted rows.
struct CellIssues {
  std::uint64_t empty = 0;        // empty or blank cells
  std::uint64_t not_numbers = 0;  // cells with text that does not parse ("15460,1", "123 kWh")
  std::string first_text;         // the first such cell
  std::uint64_t first_line = 0;   // and the line it is on
};

struct LoadedBuildings {
  BuildingTable buildings;  // accepted rows, in file order; width = value_columns.size()
  // Month columns in header order, then every other header except "building_id" and
  // "cluster_number" (a rating column of an earlier run, never a feature).
  std::vector<std::string> value_columns;
  std::vector<CellIssues> cell_issues;  // parallel to value_columns
  // Divided among a group of processes, `buildings` holds this process's rows only, input rows
  // share.first onwards, and `all_ids` every row's identifier (width 0) until the checks of
  // the identifiers have read them.
  RowShare share;
  BuildingTable all_ids;
  // Typical days: the dates counted as weekend days (days since 1970-01-01, ascending).
  std::vector<std::int32_t> holidays;

  // Rows of the whole input.
  std::size_t rows() const { return share.total_rows(buildings.size()); }
};

// The row rule of the input format, fixed by the header row: which columns hold values, and
// whether a data row becomes a building. Shared by the loader and the clustered CSV writer so
// that both accept exactly the same rows.
class BuildingRowParser {
 public:
  // With `decimal_comma`, a comma in a value cell is its decimal point ("1,5").
  explicit BuildingRowParser(const CsvRecord& header, bool decimal_comma = false);

  const std::vector<std::string>& value_columns() const { return value_columns_; }
  // An empty table for the rows: one slot per value column, months read from the month columns.
  BuildingTable make_table() const;

  // Appends a data row with the header's field count to `table`, whose width must be the
  // number of value columns (field 0 is the identifier, stored as unguard_formula() reads it so
  // that the program's own tables read back with their identifiers; one value slot per value
  // column, NaN where the cell does not parse). Returns false, leaving `table` unchanged, when
  // no value cell parses: the row is dropped. An accepted row's cells without a number are
  // counted in `issues` (one entry per value column) when it is given.
  bool parse(const CsvRecord& row, BuildingTable& table,
             std::vector<CellIssues>* issues = nullptr) const;
  // The same for a row given as its fields and the line it starts on.
  bool parse(std::span<const std::string_view> fields, std::uint64_t line, BuildingTable& table,
             std::vector<CellIssues>* issues = nullptr) const;
  // Whether parse() would accept the row, without storing it.
  bool accepts(const CsvRecord& row) const;

  // Working room of parse_plain(), one per thread.
  struct PlainRow {
    std::vector<std::string_view> cells;
    std::vector<double> numbers;  // per field; NaN where the cell holds no number
  };
  // Whether parse_plain() may be used for rows separated by `delimiter` in this dialect.
  bool reads_plain(char delimiter) const;
  // Reads the record at the start of `text` in one pass when it is plain, ASCII text of the
  // header's field count with no field starting with a quote, and stores it as parse() would
  // (`line`: where it starts, for `issues`). Returns the length of the record's text, line end
  // excluded, or npos when the record needs the full CSV parser; then nothing is stored.
  std::size_t parse_plain(std::string_view text, char delimiter, std::uint64_t line,
                          BuildingTable& table, std::vector<CellIssues>* issues,
                          PlainRow& room) const;

 private:
  struct Column {
    std::size_t field;  // position of the first header with the column's name
    int month;          // 1..12 for a month column, 0 otherwise
  };
  std::optional<double> number(std::string_view cell) const;
  template <typename Row>
  bool parse_row(const Row& row, std::uint64_t line, BuildingTable& table,
                 std::vector<CellIssues>* issues) const;

  std::vector<std::string> value_columns_;
  std::vector<Column> columns_;   // parallel to value_columns_
  std::vector<char> field_read_;  // per header field, whether a value column reads it
  bool decimal_comma_ = false;
};

// How a wide file is written, when not as the clustered CSV writes it back.
struct WideDialect {
  char delimiter = ',';
  bool decimal_comma = false;
  std::uint64_t skip_lines = 0;  // lines above the header
};

// Reads the whole stream: the header on the calling thread, the data rows in chunks of about
// `chunk_bytes` parsed on the OpenMP threads and joined in file order, so that the result
// (every failure and count included) is the same whatever the thread count or chunk size. A row
// none of whose value cells parses is dropped; failures carry the messages of the input format: the
// reader's own failure for the header row, "Failed to read CSV record" over the reader's failure
// for a data row, and "No valid building data found in CSV" when no row is accepted. A header that
// is one field holding ';' or a tab fails with the separator and the option named.
//
// With a `division` of a group of processes, the table keeps one process's rows: the blocks of
// kShareBlockRows rows from the first that starts in its part of the input's bytes to the first
// that starts in the next part's. Every process still reads every row, so the failures, counts
// and identifiers are those of the whole input. A file of more than kMaxDividedColumns value
// columns is not divided.
inline constexpr std::size_t kMaxDividedColumns = 1024;
[[nodiscard]] Result<LoadedBuildings> load_buildings(std::istream& input,
                                                     const WideDialect& dialect = {},
                                                     std::size_t chunk_bytes = kLineChunkBytes,
                                                     std::optional<RowDivision> division = {});

}  // namespace tuq
