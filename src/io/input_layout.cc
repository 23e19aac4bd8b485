#include "io/input_layout.h"

#include <utility>

#include "io/cr_line_ends.h"
#include "io/reading_totals.h"
#include "io/typical_days.h"
#include "io/wide_reader.h"

namespace tuq {

bool is_plain_wide(const ReadOptions& options) {
  return options.layout == Layout::Wide && options.skip_lines == 0 && !options.filter &&
         options.delimiter == ',' && !options.decimal_comma;
}

Result<LoadedBuildings> load_input(std::istream& input, const ReadOptions& options,
                                   std::optional<RowDivision> division) {
  const ReadingReader read_readings = layout_entry(options.layout).read_readings;
  if (!read_readings) return read_wide(input, options, division);
  std::vector<std::int32_t> holidays;
  if (options.period == Period::TypicalDays) {
    holidays = options.holidays;
    if (options.holidays_file) {
      auto read_holidays = holidays_in(*options.holidays_file);
      if (!read_holidays) return std::unexpected(std::move(read_holidays.error()));
      holidays = std::move(*read_holidays);
    }
  }
  const TypicalDays typical(std::move(holidays));
  ReadingTotals totals(options.period, typical);
  CrLineEnds lines(input);
  if (Status read = read_readings(lines.stream(), options, totals); !read)
    return std::unexpected(std::move(read.error()));
  if (totals.present() == 0) return fail("No reading with a value found in the input");
  auto table = totals.table(options.min_coverage);
  if (table) table->holidays = typical.holidays();
  return table;
}

}  // namespace tuq
