#pragma once
// How the input is laid out and read: one reader per layout, and the one function that picks
// it. Every reader gives the same building table, so the analysis never sees the file.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "core/failure.h"
#include "io/building_loader.h"
#include "io/reading_totals.h"

namespace tuq {

// wide: one building a row, months in columns. long: one reading a row (id, time, value).
// slots: one building-day a row, one column per time of day. columns: one time a row, one
// column per building.
enum class Layout { Wide, Long, Slots, Columns };

// start: a reading stamped T covers the interval that begins at T; end: the one that ends at T.
enum class IntervalLabel { Start, End };

struct ColumnFilter {
  std::string column;
  std::string value;
};

struct InputOptions {
  Layout layout = Layout::Wide;
  std::optional<std::string> id_column;     // long, slots; default the first column
  std::optional<std::string> time_column;   // long (default second), columns (default first)
  std::optional<std::string> value_column;  // long; default the last column
  std::optional<std::string> date_column;   // slots; default the second column
  std::uint64_t skip_lines = 0;             // lines above the header
  std::optional<ColumnFilter> filter;       // keep only rows whose column holds this value
  char delimiter = ',';
  bool decimal_comma = false;
  std::optional<std::string> time_format;  // strptime-style; none: ISO 8601
  IntervalLabel interval_label = IntervalLabel::Start;
  double min_coverage = 0.9;
  Period period = Period::Month;  // what the table of readings holds
  // Typical days: a file of dates (see holiday_days) counted as weekend days.
  std::optional<std::string> holidays_file;
  std::vector<std::int32_t> holidays;  // the dates themselves, without a file (a saved model's)
};

// The options read a comma-separated wide file from its first line: the rows the clustered
// CSV copies are then the rows the analysis read.
bool is_plain_wide(const InputOptions& options);

// Reads the whole stream in the options' layout into the building table. Failures name the
// cause (and the line, for a cell that cannot be read). A wide file may be divided among a
// group of processes (see load_buildings); readings are not.
[[nodiscard]] Result<LoadedBuildings> load_input(std::istream& input, const InputOptions& options,
                                                 std::optional<RowDivision> division = {});

}  // namespace tuq
