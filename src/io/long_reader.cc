// The long layout: one reading a row, its building, time and value in three columns.

#include <algorithm>
#include <optional>
#include <string>

#include "io/reading_chunks.h"
#include "io/reading_readers.h"

namespace tuq {

Status read_long(std::istream& input, const InputOptions& options, ReadingTotals& totals) {
  auto header = read_header(input, options.skip_lines, options.delimiter);
  if (!header) return std::unexpected(std::move(header.error()));
  auto rules = row_rules(options, *header);
  if (!rules) return std::unexpected(std::move(rules.error()));
  const std::size_t last = header->names.empty() ? 0 : header->names.size() - 1;
  auto id = column_or(*header, options.id_column, 0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto time = column_or(*header, options.time_column, 1);
  if (!time) return std::unexpected(std::move(time.error()));
  auto value = column_or(*header, options.value_column, last);
  if (!value) return std::unexpected(std::move(value.error()));
  rules->min_fields = std::max({rules->min_fields, *id + 1, *time + 1, *value + 1});
  const std::string& value_name = header->names[*value];
  const Minute shift = rules->interval_end ? 1 : 0;

  return read_reading_rows(
      input, options, *header, *rules, *time, true, totals,
      [&](const FieldSplitter& fields, Minute at,
          ParsedChunk& chunk) -> std::optional<std::string> {
        double reading = kMissing;
        if (read_energy(fields[*value], rules->dialect.decimal_comma, reading) == CellKind::Text)
          return energy_message(fields[*value], value_name, rules->dialect);
        chunk.readings.push_back({chunk.building(fields[*id]), at - shift, reading});
        return std::nullopt;
      },
      24);
}

}  // namespace tuq
