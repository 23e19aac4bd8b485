// The long layout: one reading a row, its building, time and value in three columns.

#include <algorithm>
#include <optional>
#include <string>

#include "io/reading_chunks.h"
#include "io/reading_readers.h"

namespace tuq {

// Settles the columns and row rules from the header first, then hands the rows to
// read_reading_rows with a callback that turns one row into one reading. Any failure before that
// returns early, with no row passed on.
Status read_long(std::istream& input, const ReadOptions& options, ReadingTotals& totals) {
  auto header = read_header(input, options.skip_lines, options.delimiter, options.no_header);
  if (!header) return std::unexpected(std::move(header.error()));
  auto rules = row_rules(options, *header);
  if (!rules) return std::unexpected(std::move(rules.error()));
  if (rules->sum_channels) totals.sum_channels();
  // The guard keeps size() - 1 from wrapping around when there are no names.
  const std::size_t last = header->names.empty() ? 0 : header->names.size() - 1;
  auto id = column_or(*header, options.column(ReadingColumn::Id), 0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto time = column_or(*header, options.column(ReadingColumn::Time), 1);
  if (!time) return std::unexpected(std::move(time.error()));
  auto value = column_or(*header, options.column(ReadingColumn::Value), last);
  if (!value) return std::unexpected(std::move(value.error()));
  // Indexes count from 0, hence the + 1: id 0, time 1 and value 4 need at least 5 fields, or more
  // if the rules already asked for more.
  rules->min_fields = std::max({rules->min_fields, *id + 1, *time + 1, *value + 1});
  const std::string& value_name = header->names[*value];
  const std::string& id_name = header->names[*id];
  rules->time_shift = rules->interval_end ? 1 : 0;
  if (!header->first_row)
    if (auto data = header_of_data(*header, *rules, *time, *value); !data) return data;
  // Collects the columns that have no other role. With five columns, id 0, time 1 and value 4,
  // columns 2 and 3 are watched unless they select rows or hold more of the time.
  for (std::size_t j = 0; j < header->names.size(); ++j)
    if (j != *id && j != *time && j != *value && !rules->selects_rows(j) &&
        std::ranges::find(rules->more_time, j) == rules->more_time.end())
      rules->watched.push_back(j);

  return read_reading_rows(
      input, options, *header, *rules, *time, true, totals,
      [&](const FieldSplitter& fields, Minute at,
          ParsedChunk& chunk) -> std::optional<std::string> {
        // The value is read before the building is looked up, so a row refused for its value never
        // reaches chunk.building.
        double reading = kMissing;
        if (auto refused = read_reading(fields[*value], value_name, rules->dialect, reading))
          return refused;
        // The series id is built from the row's fields and the id field, using the chunk's scratch
        // space; no number back means the row is refused with a message naming the id column.
        const std::optional<std::uint32_t> building =
            chunk.building(rules->series_id(fields, fields[*id], chunk.scratch));
        if (!building) return id_message(fields[*id], id_name);
        chunk.readings.push_back({*building, at, reading});
        return std::nullopt;
      },
      24);
}

}  // namespace tuq
