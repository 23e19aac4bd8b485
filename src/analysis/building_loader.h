#pragma once
// Turns the input CSV into building records and the ordered value-column list.

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "analysis/csv_reader.h"
#include "lib/building_record.h"
#include "lib/failure.h"

namespace tuq {

struct LoadedBuildings {
  std::vector<BuildingRecord> buildings;  // accepted rows, in file order
  // Month columns in header order, then every other header except "building_id".
  std::vector<std::string> value_columns;
};

// The row rule of the input format, fixed by the header row: which columns hold values, and
// whether a data row becomes a building. Shared by the loader and the clustered CSV writer so
// that both accept exactly the same rows.
class BuildingRowParser {
 public:
  explicit BuildingRowParser(const CsvRecord& header);

  const std::vector<std::string>& value_columns() const { return value_columns_; }

  // Fills `out` from a data row with the header's field count (field 0 is the identifier; one
  // value slot per value column, NaN where the cell does not parse). Returns false, leaving
  // `out` unspecified, when no value cell parses: the row is dropped.
  bool parse(const CsvRecord& row, BuildingRecord& out) const;
  // Whether parse() would accept the row, without building the record.
  bool accepts(const CsvRecord& row) const;

 private:
  struct Column {
    std::size_t field;  // position of the first header with the column's name
    int month;          // 1..12 for a month column, 0 otherwise
  };
  std::vector<std::string> value_columns_;
  std::vector<Column> columns_;  // parallel to value_columns_
};

// Reads the whole stream. A row none of whose value cells parses is dropped; failures carry
// the messages of the input format: the reader's own failure for the header row, "Failed to
// read CSV record" over the reader's failure for a data row, "Missing building_id", and
// "No valid building data found in CSV" when no row is accepted.
[[nodiscard]] Result<LoadedBuildings> load_buildings(std::istream& input);

}  // namespace tuq
