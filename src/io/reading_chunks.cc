/*
 * Carries meter readings from separately parsed chunks of text into shared totals, and words the
 * errors met on the way. row_rules first resolves the options against the header into column
 * positions, which then decide which rows are kept and under what series id. A ParsedChunk numbers
 * its buildings locally and can travel as bytes; ChunkMerger translates those numbers, adds the
 * readings and turns chunk-relative line numbers into file lines, so chunks have to be merged in
 * file order. After merging, the collected column values let check_repeats and
 * filter_matched_nothing suggest concrete options.
 */
#include "io/reading_chunks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/utf8.h"
#include "io/ascii_case.h"

namespace tuq {

std::optional<std::uint32_t> ParsedChunk::building(std::string_view id) {
  // Readings of one building usually come in runs.
  if (!ids.empty() && ids.back() == id) return static_cast<std::uint32_t>(ids.size() - 1);
  // A repeat of the last id has already returned above, so a run of one building pays for this
  // check and the lookup once. nullopt tells the caller that the id is not valid UTF-8.
  if (!is_valid_utf8(id)) return std::nullopt;
  return ids.insert(id).first;
}

void ParsedChunk::clear() {
  ids.clear();
  readings.clear();
  lines = 0;
  kept_rows = 0;
  beyond_day = 0;
  filtered_values.clear();
  watched_values.clear();
  failure.reset();
  parser = 0;
}

namespace {

// to_bytes and from_bytes copy readings as raw memory, which the language allows for trivially
// copyable types only. A member such as std::string would break both.
static_assert(std::is_trivially_copyable_v<ParsedReading>);

// Writes eight bytes in the machine's own byte order, so the result is meant for a reader with the
// same byte order and the same ParsedReading layout.
void put_count(std::string& bytes, std::uint64_t count) {
  bytes.append(reinterpret_cast<const char*>(&count), sizeof count);
}

// The length goes first, so the text may hold any byte, NUL included, without escaping.
void put_text(std::string& bytes, std::string_view text) {
  put_count(bytes, text.size());
  bytes.append(text);
}

// Reads what put_count and put_text wrote, in order; past the end it reads zeros and empties.
struct ByteReader {
  std::string_view bytes;
  std::uint64_t count() {
    std::uint64_t value = 0;
    // With fewer than eight bytes left, those are copied over the zeros of value and the rest
    // stays zero; the reader then stands at the end.
    std::memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
    bytes.remove_prefix(std::min(sizeof value, bytes.size()));
    return value;
  }
  std::string_view text() { return take(count()); }
  // A length beyond the end is cut to what is left. The result is a view into the buffer, so it
  // must be copied before the buffer goes away.
  std::string_view take(std::uint64_t length) {
    const std::string_view taken = bytes.substr(0, std::min<std::uint64_t>(length, bytes.size()));
    bytes.remove_prefix(taken.size());
    return taken;
  }
};

}  // namespace

// The format has no tags or version: from_bytes relies on exactly this order, so a field added
// here must be added there at the same place. The parser member is not written, and from_bytes
// leaves it as it was.
std::string ParsedChunk::to_bytes() const {
  std::string bytes;
  put_count(bytes, lines);
  put_count(bytes, kept_rows);
  put_count(bytes, beyond_day);
  put_count(bytes, filtered_values.size());
  for (const std::string& value : filtered_values) put_text(bytes, value);
  put_count(bytes, watched_values.size());
  for (const std::vector<std::string>& values : watched_values) {
    put_count(bytes, values.size());
    for (const std::string& value : values) put_text(bytes, value);
  }
  put_count(bytes, failure ? 1 : 0);
  if (failure) {
    put_count(bytes, failure->line);
    put_text(bytes, failure->message);
  }
  put_count(bytes, ids.size());
  // Ids are written in index order. from_bytes inserts them in the same order, so each gets back
  // the index that the building member of the readings refers to.
  for (std::uint32_t i = 0; i < ids.size(); ++i) put_text(bytes, ids[i]);
  put_count(bytes, readings.size());
  bytes.append(reinterpret_cast<const char*>(readings.data()),
               readings.size() * sizeof(ParsedReading));
  return bytes;
}

void ParsedChunk::from_bytes(std::string_view bytes) {
  ByteReader in{bytes};
  lines = in.count();
  kept_rows = in.count();
  beyond_day = in.count();
  filtered_values.clear();
  for (std::uint64_t i = in.count(); i > 0; --i) filtered_values.emplace_back(in.text());
  watched_values.clear();
  for (std::uint64_t i = in.count(); i > 0; --i) {
    std::vector<std::string>& values = watched_values.emplace_back();
    for (std::uint64_t j = in.count(); j > 0; --j) values.emplace_back(in.text());
  }
  failure.reset();
  if (in.count() != 0) {
    const std::uint64_t line = in.count();
    failure = LineFailure{line, std::string(in.text())};
  }
  ids.clear();
  for (std::uint64_t i = in.count(); i > 0; --i) ids.insert(in.text());
  // The count is of readings, not bytes. Should the bytes end early, take shortens the view and
  // the division below drops a partial reading at its end.
  const std::string_view values = in.take(in.count() * sizeof(ParsedReading));
  readings.resize(values.size() / sizeof(ParsedReading));
  // Copied rather than read in place, because the view may start at an address that is not aligned
  // for a ParsedReading.
  std::memcpy(static_cast<void*>(readings.data()), values.data(),
              readings.size() * sizeof(ParsedReading));
}

namespace {

constexpr std::size_t kFilteredValues = 8;  // listed when the filter keeps nothing

// An option's argument as it would be typed: in single quotes when it holds a space or a
// character a shell reads.
std::string typed(std::string_view text) {
  const bool plain = std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '=' || c == '/' || c == ':' || c == ',';
  });
  // An empty text is quoted too, as '', since without quotes it would vanish from the command
  // line.
  if (plain && !text.empty()) return std::string(text);
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
  // quote and opens them again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Changes ASCII letters only; the bytes of other UTF-8 characters pass through unchanged.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Strips spaces but not tabs. The filter, the channels and the lists of values shown in messages
// all read cells through here, so a listed value is the text that the comparison saw. The caller
// must know that the column exists in the row.
std::string_view filter_cell(const FieldSplitter& fields, std::size_t column) {
  std::string_view cell = fields[column];
  while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  return cell;
}

// A column of more values than this is no channel (a note, a serial number) and is not named.
constexpr std::size_t kChannelValues = 16;

// Keeps distinct values in the order first seen. The linear search stays short because the list
// stops at listed + 1 entries: with 8 listed, a ninth value is stored and a tenth is dropped.
void note_value(std::vector<std::string>& values, std::string_view value,
                std::size_t listed = kFilteredValues) {
  // One more than listed, to know that there are more.
  if (values.size() <= listed && std::ranges::find(values, value) == values.end())
    values.emplace_back(value);
}

}  // namespace

// A row must pass both the filter and the channel list; an empty list lets every channel through.
// Letter case counts. The row needs at least min_fields fields, as the cells are read here without
// a check.
bool RowRules::keeps(const FieldSplitter& fields) const {
  if (filter_column && filter_cell(fields, *filter_column) != filter_value) return false;
  return !channel_column || channel_values.empty() ||
         std::ranges::find(channel_values, filter_cell(fields, *channel_column)) !=
             channel_values.end();
}

// Without a channel column the id comes back untouched. Otherwise the view points into scratch and
// holds until scratch next changes. Split channels give ids such as "12/gas"; summed ones put a
// NUL between the two parts instead of the slash.
std::string_view RowRules::series_id(const FieldSplitter& fields, std::string_view id,
                                     std::string& scratch) const {
  if (!channel_column) return id;
  scratch.assign(id);
  scratch += sum_channels ? '\0' : '/';
  scratch += filter_cell(fields, *channel_column);
  return scratch;
}

// When both a filter and channels are set, the filter's column is the one recorded.
// filter_matched_nothing makes the same choice, so its message names the column these values came
// from.
void RowRules::note_filtered(const FieldSplitter& fields, std::vector<std::string>& values) const {
  if (filter_column)
    note_value(values, filter_cell(fields, *filter_column));
  else if (channel_column)
    note_value(values, filter_cell(fields, *channel_column));
}

void RowRules::note_watched(const FieldSplitter& fields,
                            std::vector<std::vector<std::string>>& values) const {
  if (watched.empty()) return;
  // Sized before filling, so that entry i belongs to watched[i] even when a short row lacks that
  // column. Watched columns do not count towards the min_fields that row_rules computes, hence the
  // check in the loop.
  values.resize(watched.size());
  for (std::size_t i = 0; i < watched.size(); ++i)
    if (watched[i] < fields.size())
      note_value(values[i], filter_cell(fields, watched[i]), kChannelValues);
}

// Looks each column name up once, so that rows are read by position. The first name or format that
// cannot be used ends the call with an error. watched is left empty here, and min_fields covers
// the filter, channel and extra time columns but not the id, first time or value column.
Result<RowRules> row_rules(const ReadOptions& options, const Header& header) {
  RowRules rules;
  rules.dialect.delimiter = options.delimiter;
  rules.dialect.decimal_comma = options.decimal_comma;
  if (options.time_format) {
    rules.dialect.time_format = TimeFormat::compile(*options.time_format);
    if (!rules.dialect.time_format)
      return fail(
          fmt::format("Cannot use the time format '{}': it needs %Y and %m or %b, and may use only "
                      "%d %H %M %S and %%",
                      *options.time_format));
  }
  rules.dialect.slot_codes_from = options.slot_codes_from;
  // Compared in lower case, as the words read as missing by default are.
  for (const std::string& word : options.missing_words)
    rules.dialect.missing_words.push_back(ascii_lower(word));
  for (const std::string& name : options.more_time_columns) {
    auto column = find_column(header, name);
    if (!column) return std::unexpected(std::move(column.error()));
    rules.more_time.push_back(*column);
  }
  rules.interval_end = options.interval_label == IntervalLabel::End;
  rules.folder_input = options.folder_input;
  if (options.filter) {
    auto column = find_column(header, options.filter->column);
    if (!column) return fail("Cannot apply --filter", std::move(column.error()));
    rules.filter_column = *column;
    rules.filter_value = options.filter->value;
    rules.min_fields = *column + 1;
  }
  if (options.channels) {
    auto column = find_column(header, options.channels->column);
    if (!column)
      return fail(options.channels->mode == ChannelMode::Sum ? "Cannot apply --sum-channels"
                                                             : "Cannot apply --split-channels",
                  std::move(column.error()));
    rules.channel_column = *column;
    rules.channel_values = options.channels->values;
    rules.sum_channels = options.channels->mode == ChannelMode::Sum;
    // min_fields is one more than the highest zero-based position so far: a filter at position 4
    // gives 5, then a channel at position 6 raises it to 7.
    rules.min_fields = std::max(rules.min_fields, *column + 1);
  }
  for (const std::size_t column : rules.more_time)
    rules.min_fields = std::max(rules.min_fields, column + 1);
  return rules;
}

std::string time_column_name(const Header& header, const RowRules& rules, std::size_t time) {
  std::string name = header.names[time];
  for (const std::size_t part : rules.more_time) name += " + " + header.names[part];
  return name;
}

Result<std::size_t> column_or(const Header& header, const std::optional<std::string>& name,
                              std::size_t fallback) {
  if (name) {
    // A name that is not found may mean that the header was split at the wrong delimiter, so the
    // hint is added to the lookup's own message when there is one.
    auto found = find_column(header, *name);
    if (!found && !delimiter_hint(header).empty())
      return fail(found.error().message() + delimiter_hint(header));
    return found;
  }
  // fallback counts from zero, so a header of two columns cannot serve a fallback of 2.
  if (fallback >= header.names.size())
    return fail(fmt::format("The header on line {} has {} column(s); the readings need more{}",
                            header.line, header.names.size(), delimiter_hint(header)));
  return fallback;
}

// Returns an empty string when there is nothing to suggest, so callers can append it as it is. The
// separators are tried in the order listed, and the space comes last because an ordinary column
// name may hold one: "meter id;time" gets the hint for the semicolon.
std::string delimiter_hint(const Header& header) {
  if (header.names.size() != 1) return {};
  for (const char separator : {';', '\t', '|', ' '})
    if (header.names[0].find(separator) != std::string::npos)
      return fmt::format("; its one column holds {}: give --delimiter {}",
                         delimiter_name(separator),
                         separator == '\t' ? std::string("'\\t'") : fmt::format("'{}'", separator));
  return {};
}

// Reads the header's cells as if they were a row of data: a value column titled "0.35" or a time
// column titled with a readable time means that the header is missing. Success means that neither
// was found.
Status header_of_data(const Header& header, const RowRules& rules, std::size_t time,
                      std::size_t value) {
  const auto data = [&](std::size_t column, std::string_view what) -> Status {
    return fail(fmt::format(
        "The header on line {} reads as a row of readings ('{}' in its column {} is {}): for a "
        "file without a header give --no-header and name the columns by number (--id 1 --time 2 "
        "--value 3)",
        header.line, to_lossy_utf8(header.names[column]), column + 1, what));
  };
  double number = 0.0;
  if (read_energy(header.names[value], rules.dialect.decimal_comma, number) == CellKind::Number)
    return data(value, "a number");
  TimeReader times(rules.dialect);
  // A time split over columns is not tested, because one cell is then only a part of the time.
  if (rules.more_time.empty() && times.read(header.names[time])) return data(time, "a time");
  return {};
}

std::string fields_message(std::size_t found, std::size_t needed) {
  return fmt::format("found {} field(s), but the columns read need {}", found, needed);
}

namespace {

// What a cell that is not a time looks like, and the options that would read it.
std::string time_hint(std::string_view cell) {
  while (!cell.empty() && cell.front() == ' ') cell.remove_prefix(1);
  while (!cell.empty() && cell.back() == ' ') cell.remove_suffix(1);
  const bool digits =
      !cell.empty() && std::ranges::all_of(cell, [](char c) { return c >= '0' && c <= '9'; });
  // Has to come before the test for a number, which 19503 would pass as well. Five or six digits
  // are a day of three or four digits followed by a two-digit half hour.
  if (digits && cell.size() >= 5 && cell.size() <= 6)
    return "it looks like a day-slot code (day 195, half hour 03 in 19503): give --slot-codes "
           "and the date of day 1";
  double number = 0.0;
  if (!cell.empty() && read_energy(cell, false, number) == CellKind::Number)
    return "a number, not a time: name the time column with --time, or read a file of one time "
           "a row and a column per building with --layout columns, of one building-day a row "
           "with --layout slots";
  if (!cell.empty() && std::ranges::none_of(cell, [](char c) { return c >= '0' && c <= '9'; }))
    return "text, not a time: name the time column with --time";
  if (cell.find('/') != std::string_view::npos || cell.find('.') != std::string_view::npos)
    return "expected ISO 8601 like 2024-01-31 13:30, or give --time-format, such as "
           "%d/%m/%Y %H:%M for 31/01/2024 13:30";
  return "expected ISO 8601 like 2024-01-31 13:30, or give --time-format";
}

}  // namespace

std::string time_message(std::string_view cell, std::string_view column,
                         const ReadingsDialect& dialect) {
  // Slot codes take precedence over a time format, and the cell's look is examined only when
  // neither option is set.
  return fmt::format("cannot read the time '{}' in column '{}' ({})", to_lossy_utf8(cell), column,
                     dialect.slot_codes_from ? "not a day-slot code: a day from 1, then a half "
                                               "hour from 01 to 48, as in 19503"
                     : dialect.time_format   ? "not in the --time-format given"
                                             : time_hint(cell));
}

// With shifted set, the time itself can lie in year 1 while the interval it ends begins earlier,
// so the message speaks of the interval.
std::string early_time_message(std::string_view cell, std::string_view column, bool shifted) {
  return fmt::format("the time '{}' in column '{}' {} before the year 1", cell, column,
                     shifted ? "ends an interval (--interval-label end) that begins" : "is");
}

std::string id_message(std::string_view cell, std::string_view column) {
  return fmt::format("the building id '{}' in column '{}' is not valid UTF-8", to_lossy_utf8(cell),
                     column);
}

// The result is the error text, so nullopt means that the cell was accepted, whether as a number
// or as a missing reading.
std::optional<std::string> read_reading(std::string_view cell, std::string_view column,
                                        const ReadingsDialect& dialect, double& value) {
  value = kMissing;
  switch (read_energy(cell, dialect.decimal_comma, value, dialect.missing_words)) {
    case CellKind::Number:
    case CellKind::Missing:
      return std::nullopt;
    case CellKind::Infinite:
      return fmt::format(
          "the value '{}' in column '{}' is not a finite number (a reading is kWh within the "
          "range of a double; a missing reading is an empty cell, Null, NA or NaN)",
          cell, column);
    case CellKind::Text:
      break;
  }
  // The advice is left out when decimal commas are already on, since the option would then change
  // nothing.
  const bool comma = !dialect.decimal_comma && cell.find(',') != std::string_view::npos;
  return fmt::format(
      "the value '{}' in column '{}' is not a number (a missing reading is an empty cell, "
      "Null, NA or NaN){}",
      to_lossy_utf8(cell), column, comma ? "; for decimal commas give --decimal-comma" : "");
}

// Rewrites the chunk's building numbers in place, so a chunk must not be merged twice. Its
// readings are added before its own failure is reported, so an error from adding one of them comes
// first.
Status ChunkMerger::merge(ParsedChunk& chunk) {
  if (local_ids_) {
    // Each id is looked up once per chunk; the readings then need just an array access to get
    // their number in totals_.
    global_.resize(chunk.ids.size());
    for (std::uint32_t i = 0; i < chunk.ids.size(); ++i)
      global_[i] = totals_.building(chunk.ids[i]);
    for (ParsedReading& r : chunk.readings) r.building = global_[r.building];
  }
  const std::span<const ParsedReading> readings = chunk.readings;
  if (!totals_.out_of_order()) {
    for (const ParsedReading& r : readings)
      if (auto added = totals_.add(r.building, r.at, r.value); !added) return added;
  } else {
    // Each stage of the prefetch a few readings before the next, so that each finds what the
    // one before asked for.
    constexpr std::size_t kAhead = 6;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      // Stages 0, 1 and 2 run 18, 12 and 6 readings ahead. Reading 18 thus gets its stages at i =
      // 0, 6 and 12 and is added at i = 18. The first six readings of a chunk get no prefetch.
      for (int stage = 0; stage < 3; ++stage)
        if (const std::size_t ahead = i + static_cast<std::size_t>(3 - stage) * kAhead;
            ahead < readings.size())
          totals_.prefetch(readings[ahead].building, readings[ahead].at, stage);
      const ParsedReading& r = readings[i];
      if (auto added = totals_.add(r.building, r.at, r.value); !added) return added;
    }
  }
  kept_rows_ += chunk.kept_rows;
  beyond_day_ += chunk.beyond_day;
  for (const std::string& value : chunk.filtered_values) note_value(filtered_values_, value);
  // Grows but never shrinks: a chunk in which no row was noted has an empty list, which must not
  // drop the values of earlier chunks.
  if (watched_values_.size() < chunk.watched_values.size())
    watched_values_.resize(chunk.watched_values.size());
  for (std::size_t i = 0; i < chunk.watched_values.size(); ++i)
    for (const std::string& value : chunk.watched_values[i])
      note_value(watched_values_[i], value, kChannelValues);
  if (chunk.failure)
    return fail(
        fmt::format("Line {}: {}", next_line_ + chunk.failure->line, chunk.failure->message));
  next_line_ += chunk.lines;
  return {};
}

Status check_repeats(const ReadingTotals& totals, const Header& header, const RowRules& rules,
                     const std::vector<std::vector<std::string>>& watched_values) {
  const std::uint64_t repeated = totals.repeated(), readings = totals.readings();
  // Few repeats are tolerated: they must reach kManyRepeats and also exceed one percent. Of 500000
  // readings, 5000 repeats still pass the second test and 5001 do not.
  if (repeated < kManyRepeats || repeated * 100 <= readings) return {};
  std::vector<std::string> differing;
  std::string example, first_name;
  for (std::size_t i = 0; i < watched_values.size() && i < rules.watched.size(); ++i) {
    const std::vector<std::string>& values = watched_values[i];
    // A single value tells nothing apart, and a list longer than kChannelValues was cut off by
    // note_value, so its column is no channel.
    if (values.size() < 2 || values.size() > kChannelValues) continue;
    const std::string& name = header.names[rules.watched[i]];
    std::vector<std::string> quoted;
    for (std::size_t v = 0; v < values.size() && v < 4; ++v)
      quoted.push_back("'" + to_lossy_utf8(values[v]) + "'");
    differing.push_back(fmt::format("'{}' ({}{})", to_lossy_utf8(name), fmt::join(quoted, ", "),
                                    values.size() > 4 ? ", ..." : ""));
    // The first suitable column supplies the example, with the value seen first. Name and value
    // are quoted as one argument, so a space in either gives 'Tariff type=Peak'.
    if (example.empty()) {
      example = "--filter " + typed(to_lossy_utf8(name) + "=" + to_lossy_utf8(values[0]));
      first_name = to_lossy_utf8(name);
    }
  }
  const std::string share = fmt::format(
      "{} of {} readings ({:.1f} %) repeat a building and time: the rows hold more than one "
      "series a building",
      repeated, readings, 100.0 * static_cast<double>(repeated) / static_cast<double>(readings));
  if (differing.empty())
    return fail(share + (rules.folder_input
                             ? "; no other column tells them apart: when each file of the "
                               "folder is one building with its id only in the file's name, "
                               "give --id-from-file"
                             : "; no other column tells them apart: check which columns hold "
                               "the building id and the time"));
  return fail(fmt::format(
      "{}; the column(s) {} tell them apart: keep one series with {}, add the series up per "
      "building and time with --sum-channels {}, or keep each apart with --split-channels {}",
      share, fmt::join(differing, ", "), example, typed(first_name), typed(first_name)));
}

// Needs options.filter or options.channels to be set, because without a filter the channels are
// dereferenced unchecked. present may hold one value more than is listed; that extra one just adds
// the dots.
Failure filter_matched_nothing(const ReadOptions& options,
                               const std::vector<std::string>& present) {
  if (!options.filter) {
    // A list of channels kept no row.
    const Channels& channels = *options.channels;
    std::vector<std::string> quoted;
    for (std::size_t i = 0; i < present.size() && i < kFilteredValues; ++i)
      quoted.push_back("'" + to_lossy_utf8(present[i]) + "'");
    return Failure(fmt::format(
        "No row has the channel(s) {} in column '{}' ({}){}", fmt::join(channels.values, ", "),
        channels.column, channels.mode == ChannelMode::Sum ? "--sum-channels" : "--split-channels",
        quoted.empty() ? std::string()
                       : fmt::format("; it holds {}{} (values are matched as written)",
                                     fmt::join(quoted, ", "),
                                     present.size() > kFilteredValues ? ", ..." : "")));
  }
  std::string message = fmt::format("No row has '{}' in column '{}' (--filter)",
                                    options.filter->value, options.filter->column);
  if (present.empty()) return Failure(message);
  std::vector<std::string> quoted;
  for (std::size_t i = 0; i < present.size() && i < kFilteredValues; ++i)
    quoted.push_back("'" + to_lossy_utf8(present[i]) + "'");
  message += fmt::format("; it holds {}{}", fmt::join(quoted, ", "),
                         present.size() > kFilteredValues ? ", ..." : "");
  // Looks for a value that differs in letter case alone and offers it ready to type: a filter of
  // type=gas in a column that holds Gas suggests type=Gas. The first such value is enough.
  for (const std::string& value : present)
    if (equals_ignoring_case(value, ascii_lower(options.filter->value))) {
      message += fmt::format(" (values are matched as written: --filter {})",
                             typed(options.filter->column + "=" + to_lossy_utf8(value)));
      break;
    }
  return Failure(message);
}

}  // namespace tuq
