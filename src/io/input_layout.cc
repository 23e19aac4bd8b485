#include "io/input_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "core/log.h"
#include "io/reading_readers.h"
#include "io/timestamp.h"

namespace tuq {
namespace {

// Whether an identifier reads as a date or a time: ISO text, or digits around '/', '.' or '-'
// in three groups ("31/01/2024", "1.3.2024 00:30").
bool looks_like_time(std::string_view id) {
  if (parse_iso_timestamp(id)) return true;
  int groups = 0;
  std::size_t i = 0;
  char separator = 0;
  while (groups < 3) {
    const std::size_t start = i;
    while (i < id.size() && id[i] >= '0' && id[i] <= '9') ++i;
    if (i == start || i - start > 4) return false;
    if (++groups == 3) break;
    if (i == id.size() || (id[i] != '/' && id[i] != '.' && id[i] != '-')) return false;
    if (separator != 0 && id[i] != separator) return false;
    separator = id[i++];
  }
  return i == id.size() || id[i] == ' ' || id[i] == 'T';
}

// What the rows of a wide file say about the file: repeated identifiers or identifiers that
// are times mean that a row is a reading, not a building.
void warn_about_wide_rows(const BuildingTable& buildings) {
  if (buildings.empty()) return;
  if (looks_like_time(buildings.building_id(0))) {
    log::warn(
        "Building ids in the first column read as times (first: '{}'): the file looks like "
        "one reading a row; see --layout long (or --layout columns for one column a building)",
        buildings.building_id(0));
    return;
  }
  // Sorting (hash, row) pairs costs 16 bytes a row; a hash set of the identifiers would cost
  // several times that on the largest inputs.
  std::vector<std::pair<std::uint64_t, std::size_t>> keys(buildings.size());
  const std::hash<std::string_view> hash;
  for (std::size_t r = 0; r < buildings.size(); ++r) keys[r] = {hash(buildings.building_id(r)), r};
  std::ranges::sort(keys);
  std::uint64_t repeated = 0;
  std::size_t first_row = buildings.size();
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t end = i + 1;
    while (end < keys.size() && keys[end].first == keys[i].first) ++end;
    // Rows of one hash in row order: a row repeats an id when an earlier one has it (almost
    // always the run's first; anything else is a hash collision).
    for (std::size_t j = i + 1; j < end; ++j) {
      const std::string_view id = buildings.building_id(keys[j].second);
      for (std::size_t k = i; k < j; ++k) {
        if (buildings.building_id(keys[k].second) != id) continue;
        ++repeated;
        first_row = std::min(first_row, keys[j].second);
        break;
      }
    }
    i = end;
  }
  const std::string_view first =
      repeated > 0 ? buildings.building_id(first_row) : std::string_view();
  if (repeated > 0)
    log::warn(
        "{} row(s) repeat a building id of an earlier row (first: '{}'): if a row is one "
        "reading, not one building, see --layout long",
        repeated, first);
}

}  // namespace

bool is_plain_wide(const InputOptions& options) {
  return options.layout == Layout::Wide && options.skip_lines == 0 && !options.filter &&
         options.delimiter == ',' && !options.decimal_comma;
}

Result<LoadedBuildings> load_input(std::istream& input, const InputOptions& options) {
  if (options.layout == Layout::Wide) {
    if (options.filter) return fail("--filter applies to meter readings");
    auto loaded = load_buildings(
        input, WideDialect{options.delimiter, options.decimal_comma, options.skip_lines});
    if (!loaded) return loaded;
    warn_about_wide_rows(loaded->buildings);
    return loaded;
  }
  ReadingTotals totals;
  Status read;
  switch (options.layout) {
    case Layout::Long:
      read = read_long(input, options, totals);
      break;
    case Layout::Columns:
      read = read_columns(input, options, totals);
      break;
    case Layout::Slots:
      read = read_slots(input, options, totals);
      break;
    case Layout::Wide:
      break;
  }
  if (!read) return std::unexpected(std::move(read.error()));
  if (totals.present() == 0) return fail("No reading with a value found in the input");
  return totals.table(options.period, options.min_coverage);
}

}  // namespace tuq
