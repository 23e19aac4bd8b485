// The columns layout: one time a row, one column per building headed by its identifier.

#include <fmt/format.h>

#include <algorithm>

#include "io/line_chunks.h"
#include "io/reading_chunks.h"
#include "io/reading_readers.h"

namespace tuq {

Status read_columns(std::istream& input, const InputOptions& options, ReadingTotals& totals) {
  auto header = read_header(input, options.skip_lines, options.delimiter);
  if (!header) return std::unexpected(std::move(header.error()));
  auto rules = row_rules(options, *header);
  if (!rules) return std::unexpected(std::move(rules.error()));
  auto time = column_or(*header, options.time_column, 0);
  if (!time) return std::unexpected(std::move(time.error()));
  // Every other column is a building, in header order.
  std::vector<std::pair<std::size_t, std::uint32_t>> buildings;
  for (std::size_t j = 0; j < header->names.size(); ++j) {
    if (j == *time || (rules->filter_column && j == *rules->filter_column)) continue;
    buildings.emplace_back(j, totals.building(header->names[j]));
  }
  if (buildings.empty())
    return fail(
        fmt::format("The header on line {} has no building column beside the time", header->line));
  rules->min_fields = std::max(rules->min_fields, header->names.size());
  const std::string& time_name = header->names[*time];
  const Minute shift = rules->interval_end ? 1 : 0;

  const auto parse = [&](std::string_view text, ParsedChunk& chunk) {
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
      for (const auto& [column, building] : buildings) {
        double reading = kMissing;
        if (read_energy(fields[column], rules->dialect.decimal_comma, reading) == CellKind::Text) {
          chunk.failure = LineFailure{
              index, energy_message(fields[column], header->names[column], rules->dialect)};
          return false;
        }
        chunk.readings.push_back({building, *at - shift, reading});
      }
      return true;
    });
    chunk.lines = count_lines(text);
  };
  ChunkMerger merger(totals, header->line, false);
  if (auto read = for_each_line_chunk<ParsedChunk>(
          input, parse, [&](ParsedChunk& chunk) { return merger.merge(chunk); });
      !read)
    return read;
  if (options.filter && merger.kept_rows() == 0)
    return std::unexpected(filter_matched_nothing(options));
  return {};
}

}  // namespace tuq
