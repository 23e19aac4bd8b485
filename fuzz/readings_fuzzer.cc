// Feeds arbitrary bytes to the readers of meter readings, in a layout and dialect taken from the
// first two bytes: each must return a table or a failure, never crash or hang, and a table keeps
// its promises (one finite-or-missing slot per column, every building with a value, the columns
// of the period asked for). The reader of times is also checked against the plain parse: its
// cache of the previous date must not change what a cell reads as.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "io/input_layout.h"
#include "io/readings_text.h"
#include "io/timestamp.h"

namespace {

constexpr std::size_t kSettingsBytes = 2;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "readings invariant broken: %s\n", what);
  std::abort();
}

// Byte 0: layout (long, slots, columns), interval label, period, delimiter (',' or ';'), decimal
// comma (with ';' only), time format (ISO or day-first). Byte 1: lines to skip (0..3), a filter
// on the second column's name holding "x", the coverage (0 or 0.9), no header (long), day-slot
// codes from 2009-01-01, "Not Available" as a missing reading. The flags sit in bit 6 and below
// so that seeds can start with two printable characters.
tuq::ReadOptions options_from(const std::uint8_t* bytes) {
  tuq::ReadOptions options;
  constexpr tuq::Layout kLayouts[] = {tuq::Layout::Long, tuq::Layout::Slots, tuq::Layout::Columns};
  options.layout = kLayouts[bytes[0] % 3];
  options.interval_label =
      (bytes[0] & 0x04) != 0 ? tuq::IntervalLabel::End : tuq::IntervalLabel::Start;
  options.period = (bytes[0] & 0x08) != 0 ? tuq::Period::HourOfDay : tuq::Period::Month;
  if ((bytes[0] & 0x10) != 0) {
    options.delimiter = ';';
    options.decimal_comma = (bytes[0] & 0x20) != 0;
  }
  if ((bytes[0] & 0x40) != 0) options.time_format = "%d/%m/%Y %H:%M";
  options.skip_lines = bytes[1] & 0x03;
  if ((bytes[1] & 0x04) != 0) options.filter = tuq::ColumnFilter{"channel", "x"};
  options.min_coverage = (bytes[1] & 0x08) != 0 ? 0.9 : 0.0;
  options.no_header = (bytes[1] & 0x10) != 0 && options.layout == tuq::Layout::Long;
  if ((bytes[1] & 0x20) != 0) options.slot_codes_from = tuq::days_from_civil(2009, 1, 1);
  if ((bytes[1] & 0x40) != 0) options.missing_words = {"Not Available"};
  return options;
}

// The first field of every line through one TimeReader, as the readers use it, against a
// fresh parse of each.
void check_time_reader(std::string_view text, char delimiter) {
  const tuq::ReadingsDialect dialect{delimiter, false, std::nullopt, std::nullopt, {}};
  tuq::TimeReader reader(dialect);
  tuq::FieldSplitter fields;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    fields.split(text.substr(0, end), delimiter);
    text.remove_prefix(std::min(end + 1, text.size()));
    for (std::size_t i = 0; i < fields.size() && i < 3; ++i) {
      std::string_view cell = fields[i];
      const auto cached = reader.read(cell);
      while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
      while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
      require(cached == tuq::parse_iso_timestamp(cell), "a time read through the cache differs");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSettingsBytes) return 0;
  const tuq::ReadOptions options = options_from(data);
  const std::string text(reinterpret_cast<const char*>(data) + kSettingsBytes,
                         size - kSettingsBytes);
  check_time_reader(text, options.delimiter);
  std::istringstream in(text);
  const auto loaded = tuq::load_input(in, options);
  if (!loaded) return 0;
  require(!loaded->buildings.empty(), "a table without buildings");
  const std::size_t width = loaded->value_columns.size();
  if (options.period == tuq::Period::HourOfDay) require(width == 24, "not 24 hours");
  for (const std::string& column : loaded->value_columns)
    require(column.size() == (options.period == tuq::Period::HourOfDay ? 2u : 7u),
            "a column that names no month or hour");
  for (std::size_t r = 0; r < loaded->buildings.size(); ++r) {
    require(loaded->buildings.values(r).size() == width, "a row of another width");
    bool any = false;
    for (const double v : loaded->buildings.values(r)) {
      require(!std::isinf(v), "an infinite value");
      any = any || !tuq::is_missing(v);
    }
    require(any, "a building without a value");
  }
  return 0;
}
