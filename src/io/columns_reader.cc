// The columns layout: one time a row, one column per building headed by its identifier.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/utf8.h"
#include "io/reading_chunks.h"
#include "io/reading_readers.h"

namespace tuq {

Status read_columns(std::istream& input, const ReadOptions& options, ReadingTotals& totals) {
  auto header = read_header(input, options.skip_lines, options.delimiter);
  if (!header) return std::unexpected(std::move(header.error()));
  auto rules = row_rules(options, *header);
  if (!rules) return std::unexpected(std::move(rules.error()));
  if (rules->sum_channels) totals.sum_channels();
  // With channels a column is one series a channel, named as a row's channel is read: the
  // chunks then name their series themselves, as the long layout's do.
  const bool channels = rules->channel_column.has_value();
  auto time = column_or(*header, options.column(ReadingColumn::Time), 0);
  if (!time) return std::unexpected(std::move(time.error()));
  // Every other column is a building, in header order.
  std::vector<std::pair<std::size_t, std::uint32_t>> buildings;
  for (std::size_t j = 0; j < header->names.size(); ++j) {
    if (j == *time || rules->selects_rows(j) ||
        std::ranges::find(rules->more_time, j) != rules->more_time.end())
      continue;
    if (!is_valid_utf8(header->names[j]))
      return fail(
          fmt::format("The header on line {}: column {} names a building '{}' that is "
                      "not valid UTF-8",
                      header->line, j + 1, to_lossy_utf8(header->names[j])));
    buildings.emplace_back(
        j, options.building || channels ? std::uint32_t{0} : totals.building(header->names[j]));
  }
  if (buildings.empty())
    return fail(fmt::format("The header on line {} has no building column beside the time{}",
                            header->line, delimiter_hint(*header)));
  // A file of one building named elsewhere: its one column beside the time is that building.
  if (options.building) {
    if (buildings.size() != 1)
      return fail(fmt::format(
          "The header on line {} has {} columns beside the time; a file of one building "
          "(--id-from-file) has one",
          header->line, buildings.size()));
    if (!channels) buildings.front().second = totals.building(*options.building);
  }
  rules->min_fields = std::max(rules->min_fields, header->names.size());
  rules->time_shift = rules->interval_end ? 1 : 0;

  return read_reading_rows(
      input, options, *header, *rules, *time, channels, totals,
      [&](const FieldSplitter& fields, Minute at,
          ParsedChunk& chunk) -> std::optional<std::string> {
        for (auto [column, building] : buildings) {
          double reading = kMissing;
          if (auto refused =
                  read_reading(fields[column], header->names[column], rules->dialect, reading))
            return refused;
          if (channels) {
            const std::string_view id =
                options.building ? std::string_view(*options.building) : header->names[column];
            const auto series = chunk.building(rules->series_id(fields, id, chunk.scratch));
            if (!series) return id_message(id, header->names[column]);
            building = *series;
          }
          chunk.readings.push_back({building, at, reading});
        }
        return std::nullopt;
      });
}

}  // namespace tuq
