#pragma once
// What the readers of meter readings share: the readings of one chunk as parsed, the checks of
// a row's cells with their messages, the merge of a chunk into the totals in input order, and
// the loop over the rows that does all of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/process_group.h"
#include "io/id_index.h"
#include "io/line_chunks.h"
#include "io/read_options.h"
#include "io/reading_totals.h"
#include "io/readings_text.h"

namespace tuq {

struct ParsedReading {
  std::uint32_t building;  // chunk-local index into ParsedChunk::ids, or the totals' index
  Minute at;               // start of the interval
  double value;            // NaN: missing
};

struct ParsedChunk {
  IdIndex ids;  // buildings in order of first appearance in the chunk
  std::vector<ParsedReading> readings;
  std::uint64_t lines = 0;       // line breaks in the chunk
  std::uint64_t kept_rows = 0;   // rows that passed the filter
  std::uint64_t beyond_day = 0;  // rows of day-slot codes past slot 48, left out
  // The first few values of the filter column in rows the filter left out, for the message
  // when it keeps none.
  std::vector<std::string> filtered_values;
  // By RowRules::watched: the first values each holds in the rows kept.
  std::vector<std::vector<std::string>> watched_values;
  std::optional<LineFailure> failure;  // the first; the chunk's readings stop before it
  int parser = 0;                      // in a group of processes, the one that parses the chunk
  std::string scratch;                 // the parser's room for a row's series id (not sent)

  // The chunk-local index of `id`; nullopt when `id` is not valid UTF-8 (an identifier is
  // written to the documents as text).
  std::optional<std::uint32_t> building(std::string_view id);
  // Empties the chunk for the next one, keeping the memory.
  void clear();
  // The parsed chunk as bytes (its ids, readings, counts and failure), for another process,
  // and back: a chunk read from bytes can be merged, not parsed into.
  std::string to_bytes() const;
  void from_bytes(std::string_view bytes);
};

// The parts of the options every reader uses, resolved against the header.
struct RowRules {
  ReadingsDialect dialect;
  bool interval_end = false;
  // Taken from a row's time before its readings are placed: 1 when the time labels the end of
  // the reading's interval (long, columns), so that the reading falls in the minute before it.
  Minute time_shift = 0;
  std::optional<std::size_t> filter_column;
  std::string filter_value;
  // The column of channels (ReadOptions::channels), the channels kept (empty: every one) and
  // whether they are summed; a row's series is named by series_id.
  std::optional<std::size_t> channel_column;
  std::vector<std::string> channel_values;
  bool sum_channels = false;
  // The columns after the time column of a time split over columns, in order.
  std::vector<std::size_t> more_time;
  // The columns the reader does not read (a channel, a tariff): when readings repeat, the
  // ones whose values differ are what tells the repeats apart.
  std::vector<std::size_t> watched;
  std::size_t min_fields = 0;  // a row with fewer fields cannot be read
  bool folder_input = false;   // ReadOptions::folder_input

  // Whether a row with these fields is one to read.
  bool keeps(const FieldSplitter& fields) const;
  // Whether column `column` holds no building's readings: the filter's or the channels'.
  bool selects_rows(std::size_t column) const {
    return column == filter_column || column == channel_column;
  }
  // The series a row's readings of building `id` belong to: `id` itself without channels;
  // split, "id/channel"; summed, "id", a NUL byte and the channel, the key by which
  // ReadingTotals::building adds each channel into its building. Made in `scratch`.
  std::string_view series_id(const FieldSplitter& fields, std::string_view id,
                             std::string& scratch) const;
  // Notes the value of the filter column (else the channel column) of a row left out, among
  // the first few.
  void note_filtered(const FieldSplitter& fields, std::vector<std::string>& values) const;
  // Notes the values of the watched columns of a row kept, among the first few of each.
  void note_watched(const FieldSplitter& fields,
                    std::vector<std::vector<std::string>>& values) const;
};

// Resolves the dialect, the filter and the further columns of a split time; fails for a time
// format that cannot be read or a column that is not in the header.
[[nodiscard]] Result<RowRules> row_rules(const ReadOptions& options, const Header& header);

// The name of the time column `time` for messages: "Calendar Year + Month" when split.
std::string time_column_name(const Header& header, const RowRules& rules, std::size_t time);

// The column named by `name`, or the header position `fallback` when no name is given.
[[nodiscard]] Result<std::size_t> column_or(const Header& header,
                                            const std::optional<std::string>& name,
                                            std::size_t fallback);

// Fails when the header reads as a row of readings (its value column a number, or its time
// column a time): the file has no header, and its first row would be lost as one.
[[nodiscard]] Status header_of_data(const Header& header, const RowRules& rules, std::size_t time,
                                    std::size_t value);

// "": or, for a header of one column that holds another separator, the sentence that names
// --delimiter for it ("; its one column holds ';': give --delimiter ';'").
std::string delimiter_hint(const Header& header);

// Messages for the cells of a row that cannot be read.
std::string fields_message(std::size_t found, std::size_t needed);
std::string time_message(std::string_view cell, std::string_view column,
                         const ReadingsDialect& dialect);
// For a time before kEarliestMinute; `shifted`: only once its end label moved it there.
std::string early_time_message(std::string_view cell, std::string_view column, bool shifted);
std::string id_message(std::string_view cell, std::string_view column);

// Reads the energy cell of column `column` into `value` (NaN: missing); returns the message
// that refuses it, or nullopt.
std::optional<std::string> read_reading(std::string_view cell, std::string_view column,
                                        const ReadingsDialect& dialect, double& value);

// Merges parsed chunks in input order, turning a chunk's failure into the file's, with the
// line number counted from the header.
class ChunkMerger {
 public:
  // `local_ids`: the chunks name their buildings by chunk-local index (long, slots); otherwise
  // the indexes are the totals' own (columns).
  ChunkMerger(ReadingTotals& totals, std::uint64_t header_line, bool local_ids)
      : totals_(totals), next_line_(header_line + 1), local_ids_(local_ids) {}
  [[nodiscard]] Status merge(ParsedChunk& chunk);
  std::uint64_t kept_rows() const { return kept_rows_; }
  std::uint64_t beyond_day() const { return beyond_day_; }
  // The filter column's values in the rows left out, the first few in input order.
  const std::vector<std::string>& filtered_values() const { return filtered_values_; }
  const std::vector<std::vector<std::string>>& watched_values() const { return watched_values_; }

 private:
  ReadingTotals& totals_;
  std::uint64_t next_line_;  // 1-based line number of the next chunk's first line
  bool local_ids_;
  std::uint64_t kept_rows_ = 0;
  std::uint64_t beyond_day_ = 0;
  std::vector<std::string> filtered_values_;
  std::vector<std::vector<std::string>> watched_values_;
  std::vector<std::uint32_t> global_;
};

// Fails when more than a small share of the readings repeat a building and time (more than 1 %,
// and at least kManyRepeats): the rows hold more than one series a building, and keeping the
// first of each would be an answer about none of them. Names the watched columns whose values
// differ (`watched_values` by rules.watched), and --filter, --sum-channels and
// --split-channels for them.
inline constexpr std::uint64_t kManyRepeats = 100;
inline constexpr std::uint64_t kWatchEvery = 7;  // rows: see read_reading_rows
[[nodiscard]] Status check_repeats(const ReadingTotals& totals, const Header& header,
                                   const RowRules& rules,
                                   const std::vector<std::vector<std::string>>& watched_values);

// The failure for a filter (or a list of channels) that kept no row, listing `present`, the
// values the column holds.
Failure filter_matched_nothing(const ReadOptions& options, const std::vector<std::string>& present);

// What every reader does with the rows after the header: parses them in parallel chunks of
// lines and merges the chunks in input order. In a group of processes, where every process
// reads every byte of the input, chunk i is parsed by process i mod P only and goes from it to
// every process as parsed readings; every process merges every chunk in input order, so the
// totals are one process's, and the parsing is divided among the processes. A row is split,
// refused when it ends inside a quoted field or has fewer than rules.min_fields fields, skipped
// unless the filter keeps it, and its time read from field `time` (joined with the fields of
// rules.more_time), less rules.time_shift, and refused before kEarliestMinute; a day-slot code
// past the day's 48 half hours leaves the row out, counted; read_row(fields, at, chunk) then
// adds its readings to the chunk and returns nullopt, or the message that refuses the row.
// `local_ids` as for ChunkMerger; `bytes_per_reading`, when known, sizes a chunk's readings up
// front. A header read with no_header brings the file's first row, read before the rest.
// Fails too when a filter keeps no row.
template <typename ReadRow>
[[nodiscard]] Status read_reading_rows(std::istream& input, const ReadOptions& options,
                                       const Header& header, const RowRules& rules,
                                       std::size_t time, bool local_ids, ReadingTotals& totals,
                                       ReadRow&& read_row, std::size_t bytes_per_reading = 0) {
  const std::string time_name = time_column_name(header, rules, time);
  const auto parse = [&](std::string_view text, ParsedChunk& chunk) {
    if (bytes_per_reading > 0) chunk.readings.reserve(text.size() / bytes_per_reading);
    FieldSplitter fields;
    TimeReader times(rules.dialect);
    std::string joined;  // the cells of a split time
    for_each_line(text, [&](std::string_view line, std::uint64_t index) {
      fields.split(line, rules.dialect.delimiter);
      if (fields.open_quote()) {
        chunk.failure = LineFailure{index, open_quote_message()};
        return false;
      }
      if (fields.size() < rules.min_fields) {
        chunk.failure = LineFailure{index, fields_message(fields.size(), rules.min_fields)};
        return false;
      }
      if (!rules.keeps(fields)) {
        // Only wanted when the filter keeps nothing, when no chunk keeps a row.
        if (chunk.kept_rows == 0) rules.note_filtered(fields, chunk.filtered_values);
        return true;
      }
      ++chunk.kept_rows;
      // One row in kWatchEvery is enough to see every series that repeats by the hundred, and
      // keeps the watch off the cost of a row; a prime stride meets every one of a few
      // channels that alternate row by row.
      if (!rules.watched.empty() && chunk.kept_rows % kWatchEvery == 1)
        rules.note_watched(fields, chunk.watched_values);
      std::string_view cell = fields[time];
      if (!rules.more_time.empty()) {
        joined.assign(cell);
        for (const std::size_t part : rules.more_time) {
          joined += ' ';
          joined += fields[part];
        }
        cell = joined;
      }
      const auto at = times.read(cell);
      if (!at) {
        if (times.beyond_day()) {
          ++chunk.beyond_day;
          return true;
        }
        chunk.failure = LineFailure{index, time_message(cell, time_name, rules.dialect)};
        return false;
      }
      // Before the year 1 the calendar has no months to name (nor a year 0 to write).
      if (*at - rules.time_shift < kEarliestMinute) {
        chunk.failure =
            LineFailure{index, early_time_message(cell, time_name, *at >= kEarliestMinute)};
        return false;
      }
      if (std::optional<std::string> refused = read_row(fields, *at - rules.time_shift, chunk)) {
        chunk.failure = LineFailure{index, std::move(*refused)};
        return false;
      }
      return true;
    });
    chunk.lines = count_lines(text);
  };
  // A file without a header starts its data on the line read as one.
  ChunkMerger merger(totals, header.first_row ? header.line - 1 : header.line, local_ids);
  if (header.first_row) {
    // Every process reads it: one line is not worth sharing.
    ParsedChunk first;
    const std::string text = *header.first_row + '\n';
    parse(text, first);
    if (auto merged = merger.merge(first); !merged) return merged;
  }
  const int members = group::size(), me = group::rank();
  const auto parse_own = [&](std::string_view text, ParsedChunk& chunk, std::uint64_t number) {
    chunk.parser = static_cast<int>(number % static_cast<std::uint64_t>(members));
    if (chunk.parser == me) parse(text, chunk);
  };
  const auto merge_shared = [&](ParsedChunk& chunk) {
    if (members > 1) {
      const std::string bytes = group::broadcast(
          chunk.parser == me ? chunk.to_bytes() : std::string(), chunk.parser, "parsed readings");
      if (chunk.parser != me) chunk.from_bytes(bytes);
    }
    return merger.merge(chunk);
  };
  // A chunk at a time meets the group twice (its bytes, its readings): one debug line a stage.
  const group::SentTally sent;
  if (auto read = for_each_line_chunk<ParsedChunk>(input, parse_own, merge_shared); !read)
    return read;
  if ((options.filter || !rules.channel_values.empty()) && merger.kept_rows() == 0)
    return std::unexpected(filter_matched_nothing(options, merger.filtered_values()));
  totals.leave_out_beyond_day(merger.beyond_day());
  return check_repeats(totals, header, rules, merger.watched_values());
}

}  // namespace tuq
