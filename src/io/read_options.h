#pragma once
// How an input is read: its layout, the columns and dialect of meter readings, and what the
// table made from readings holds. Checked once on the command line; the readers only read it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/layout_table.h"
#include "io/period.h"

namespace tuq {

// start: a reading stamped T covers the interval that begins at T; end: the one that ends at T.
enum class IntervalLabel { Start, End };

struct ColumnFilter {
  std::string column;
  std::string value;
};

// Several series a building told apart by one column (general consumption, controlled load,
// generation): summed into one series per building and time, or kept apart, each channel of a
// building a row of its own with the id "building/channel".
enum class ChannelMode { Sum, Split };
struct Channels {
  ChannelMode mode = ChannelMode::Sum;
  std::string column;
  std::vector<std::string> values;  // the channels kept, as written; empty: every one
};

struct ReadOptions {
  Layout layout = kDefaultLayout;
  // The columns named by --id, --time, --value and --date, by ReadingColumn; none: the
  // reader's default position (layout_table.h gives each).
  std::array<std::optional<std::string>, kReadingColumns> columns;
  // A time split over columns (year and month, date and time): the columns after the --time
  // one, in order; their cells are joined to its cell with a space before the time is read.
  std::vector<std::string> more_time_columns;
  std::uint64_t skip_lines = 0;  // lines above the header
  // The file has no header: its first row (after the lines to skip) is data and its columns
  // are named by number, "1" the first.
  bool no_header = false;
  std::optional<ColumnFilter> filter;  // keep only rows whose column holds this value
  std::optional<Channels> channels;
  char delimiter = ',';
  bool decimal_comma = false;
  std::optional<std::string> time_format;  // strptime-style; none: ISO 8601
  // The times are day-slot codes ("19503": day 195, half hour 03) counting days from this
  // date (days since 1970-01-01), day 1; none: times are read as written.
  std::optional<std::int64_t> slot_codes_from;
  // The input is a folder of files, one a building, whose id is the file's name (without its
  // extension) and nowhere in its rows (columns layout: a time and one value column).
  bool id_from_file = false;
  // The input is a folder's files read as one (for messages that name --id-from-file).
  bool folder_input = false;
  // Set by the folder's reader for each file: every reading of the file is this building's.
  std::optional<std::string> building;
  // Cells read as a missing reading besides the empty cell, Null, NA, N/A and NaN (any case).
  std::vector<std::string> missing_words;
  IntervalLabel interval_label = IntervalLabel::Start;
  double min_coverage = 0.9;
  Period period = Period::Month;  // what the table of readings holds
  // Typical days: a file of dates (see holiday_days) counted as weekend days.
  std::optional<std::string> holidays_file;
  std::vector<std::int32_t> holidays;  // the dates themselves, without a file (a saved model's)

  const std::optional<std::string>& column(ReadingColumn which) const {
    return columns[static_cast<std::size_t>(which)];
  }
};

}  // namespace tuq
