// The long layout: one reading a row, its building, time and value in three columns.

#include <algorithm>

#include "io/line_chunks.h"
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
  const std::string& time_name = header->names[*time];
  const std::string& value_name = header->names[*value];
  const Minute shift = rules->interval_end ? 1 : 0;

  const auto parse = [&](std::string_view text, ParsedChunk& chunk) {
    chunk.readings.reserve(text.size() / 24);
    FieldSplitter fields;
    TimeReader times(rules->dialect);
    for_each_line(text, [&](std::string_view line, std::uint64_t index) {
      fields.split(line, rules->dialect.delimiter);
      if (fields.size() < rules->min_fields) {
        chunk.failure = LineFailure{index, fields_message(fields.size(), rules->min_fields)};
        return false;
      }
      if (!rules->keeps(fields)) return true;
      ++chunk.kept_rows;
      const auto at = times.read(fields[*time]);
      if (!at) {
        chunk.failure = LineFailure{index, time_message(fields[*time], time_name, rules->dialect)};
        return false;
      }
      double reading = kMissing;
      if (read_energy(fields[*value], rules->dialect.decimal_comma, reading) == CellKind::Text) {
        chunk.failure =
            LineFailure{index, energy_message(fields[*value], value_name, rules->dialect)};
        return false;
      }
      chunk.readings.push_back({chunk.building(fields[*id]), *at - shift, reading});
      return true;
    });
    chunk.lines = count_lines(text);
  };
  ChunkMerger merger(totals, header->line, true);
  if (auto read = for_each_line_chunk<ParsedChunk>(
          input, parse, [&](ParsedChunk& chunk) { return merger.merge(chunk); });
      !read)
    return read;
  if (options.filter && merger.kept_rows() == 0)
    return std::unexpected(filter_matched_nothing(options));
  return {};
}

}  // namespace tuq
