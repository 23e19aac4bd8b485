// The slots layout: one building-day a row, one column per time of day.

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "io/reading_chunks.h"
#include "io/reading_readers.h"

namespace tuq {
namespace {

// Minute of the day of a slot header ("0:30", "13:00", "24:00", "08:30:00"); nullopt for any
// other header.
std::optional<int> slot_minute(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == 0 || colon > 2 || colon == std::string_view::npos) return std::nullopt;
  int hour = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    hour = hour * 10 + (name[i] - '0');
  }
  const std::string_view rest = name.substr(colon + 1);
  if (rest.size() != 2 && !(rest.size() == 5 && rest.substr(2) == ":00")) return std::nullopt;
  if (rest[0] < '0' || rest[0] > '5' || rest[1] < '0' || rest[1] > '9') return std::nullopt;
  const int minute = hour * 60 + (rest[0] - '0') * 10 + (rest[1] - '0');
  if (minute > 24 * 60) return std::nullopt;
  return minute;
}

}  // namespace

Status read_slots(std::istream& input, const ReadOptions& options, ReadingTotals& totals) {
  auto header = read_header(input, options.skip_lines, options.delimiter);
  if (!header) return std::unexpected(std::move(header.error()));
  auto rules = row_rules(options, *header);
  if (!rules) return std::unexpected(std::move(rules.error()));
  if (rules->sum_channels) totals.sum_channels();
  auto id = column_or(*header, options.column(ReadingColumn::Id), 0);
  if (!id) return std::unexpected(std::move(id.error()));
  auto date = column_or(*header, options.column(ReadingColumn::Date), 1);
  if (!date) return std::unexpected(std::move(date.error()));
  // Each slot column and the minute its reading starts at, from the start of its date. With
  // end labels "0:00" closes the day and "0:30" covers 0:00 to 0:30.
  std::vector<std::pair<std::size_t, Minute>> slots;
  const bool end = rules->interval_end;
  for (std::size_t j = 0; j < header->names.size(); ++j) {
    const auto minute = slot_minute(header->names[j]);
    if (!minute || j == *id || j == *date) continue;
    if (end) {
      slots.emplace_back(j, (*minute == 0 ? kMinutesPerDay : *minute) - 1);
    } else {
      if (*minute == kMinutesPerDay) continue;  // "24:00" starts nothing on its date
      slots.emplace_back(j, *minute);
    }
  }
  if (slots.empty())
    return fail(fmt::format(
        "The header on line {} has no slot column (a time of day such as 0:30 or 13:00){}",
        header->line, delimiter_hint(*header)));
  for (std::size_t j = 0; j < header->names.size(); ++j)
    if (j != *id && j != *date && !rules->selects_rows(j) && !slot_minute(header->names[j]))
      rules->watched.push_back(j);
  std::size_t widest = std::max(*id, *date);
  for (const auto& slot : slots) widest = std::max(widest, slot.first);
  rules->min_fields = std::max(rules->min_fields, widest + 1);

  return read_reading_rows(
      input, options, *header, *rules, *date, true, totals,
      [&](const FieldSplitter& fields, Minute at,
          ParsedChunk& chunk) -> std::optional<std::string> {
        // A date with a time of day still names its whole day.
        const Minute day = at - ((at % kMinutesPerDay) + kMinutesPerDay) % kMinutesPerDay;
        const std::optional<std::uint32_t> building =
            chunk.building(rules->series_id(fields, fields[*id], chunk.scratch));
        if (!building) return id_message(fields[*id], header->names[*id]);
        for (const auto& [column, minute] : slots) {
          double reading = kMissing;
          if (auto refused =
                  read_reading(fields[column], header->names[column], rules->dialect, reading))
            return refused;
          chunk.readings.push_back({*building, day + minute, reading});
        }
        return std::nullopt;
      });
}

}  // namespace tuq
