/*
 * Turns an input into the building table. A layout without a readings reader goes to the wide
 * reader; otherwise readings_table() sets up the holidays and the totals, lets a callback add
 * readings to them, and makes the table at the end. The callback reads either one stream or the
 * files of a folder in turn, so both ways share the same set-up and the same checks.
 * check_folder_buildings() is for use after loading, since it looks at the finished table.
 */
#include "io/input_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <utility>

#include "core/log.h"
#include "io/cr_line_ends.h"
#include "io/reading_totals.h"
#include "io/typical_days.h"
#include "io/wide_reader.h"

namespace tuq {

bool is_plain_wide(const ReadOptions& options) {
  return options.layout == Layout::Wide && options.skip_lines == 0 && !options.filter &&
         options.delimiter == ',' && !options.decimal_comma;
}

namespace {

namespace fs = std::filesystem;

// The table of the readings `read` adds to the totals (with the holidays the options name).
template <typename Read>
Result<LoadedBuildings> readings_table(const ReadOptions& options, Read&& read) {
  std::vector<std::int32_t> holidays;
  if (options.period == Period::TypicalDays) {
    // The listed holidays are the default; a holidays file replaces them and is not merged with
    // them.
    holidays = options.holidays;
    if (options.holidays_file) {
      auto read_holidays = holidays_in(*options.holidays_file);
      if (!read_holidays) return std::unexpected(std::move(read_holidays.error()));
      holidays = std::move(*read_holidays);
    }
  }
  // Tells the user how channels are treated; the treatment itself is left to the reader, which
  // gets the same options.
  if (options.channels) {
    const Channels& channels = *options.channels;
    const std::string which = channels.values.empty()
                                  ? "every channel"
                                  : fmt::format("{}", fmt::join(channels.values, ", "));
    if (channels.mode == ChannelMode::Sum)
      log::info("Channels of column '{}' ({}) are added up per building and time (--sum-channels)",
                channels.column, which);
    else
      log::info(
          "Channels of column '{}' ({}) are kept apart, each a row 'building/channel' "
          "(--split-channels)",
          channels.column, which);
  }
  const TypicalDays typical(std::move(holidays));
  ReadingTotals totals(options.period, typical);
  if (Status added = read(totals); !added) return std::unexpected(std::move(added.error()));
  // Input that parsed without error but held no value is a failure here, before a table is made of
  // it.
  if (totals.present() == 0) return fail("No reading with a value found in the input");
  auto table = totals.table(options.min_coverage);
  if (table) table->holidays = typical.holidays();
  return table;
}

// The files of a folder in name order (what is not a folder: a link that leads nowhere fails
// when it is opened).
Result<std::vector<fs::path>> folder_files(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    // An entry whose kind cannot be found out counts as a file, so it shows up as a failure on
    // opening instead of being silently left out.
    if (!it->is_directory(kind)) files.push_back(it->path());
  }
  if (error)
    return fail(fmt::format("Failed to open input folder: {}", folder.string()),
                Failure(error.message()));
  // Directory iteration has no fixed order; sorting makes the order of reading, and which bad file
  // is reported first, repeatable.
  std::ranges::sort(files);
  return files;
}

}  // namespace

Result<LoadedBuildings> load_input(std::istream& input, const ReadOptions& options,
                                   std::optional<RowDivision> division) {
  const ReadingReader read_readings = layout_entry(options.layout).read_readings;
  // An entry with no readings reader marks a layout the wide reader takes; the division among
  // processes is passed on this way only.
  if (!read_readings) return read_wide(input, options, division);
  return readings_table(options, [&](ReadingTotals& totals) {
    CrLineEnds lines(input);
    return read_readings(lines.stream(), options, totals);
  });
}

Result<LoadedBuildings> load_input_at(const fs::path& input, std::istream& stream,
                                      const ReadOptions& options,
                                      std::optional<RowDivision> division) {
  // The stream is left untouched here: the files are opened one by one from the path, because
  // their names are needed as ids.
  if (options.id_from_file) return load_folder_by_file(input, options);
  return load_input(stream, options, division);
}

Result<LoadedBuildings> load_folder_by_file(const fs::path& folder, const ReadOptions& options) {
  const ReadingReader read_readings = layout_entry(options.layout).read_readings;
  std::error_code error;
  if (!read_readings || !fs::is_directory(folder, error))
    return fail(
        fmt::format("--id-from-file reads a folder of readings files, one a building; "
                    "'{}' is not a folder",
                    folder.string()));
  auto files = folder_files(folder);
  if (!files) return std::unexpected(std::move(files.error()));
  return readings_table(options, [&](ReadingTotals& totals) -> Status {
    // A copy, because the building id changes from file to file while the caller's options are
    // const.
    ReadOptions one = options;
    for (const fs::path& file : *files) {
      // A FIFO or a device would block the run or never end.
      std::error_code kind;
      if (!fs::is_regular_file(file, kind))
        return fail(fmt::format("Failed to open input file: {}", file.string()),
                    Failure("It is not a regular file"));
      std::ifstream in(file, std::ios::binary);
      if (!in) return fail(fmt::format("Failed to open input file: {}", file.string()));
      // The name without its last extension: "b1.csv" gives "b1".
      one.building = file.stem().string();
      CrLineEnds lines(in);
      if (Status read = read_readings(lines.stream(), one, totals); !read)
        return fail(fmt::format("In {}", file.string()), std::move(read.error()));
      // To a parser a failed read can look like the end of the data, so the stream is asked
      // afterwards; otherwise a file cut short could pass as complete.
      if (in.bad()) return fail(fmt::format("Failed to read input file: {}", file.string()));
    }
    return {};
  });
}

Status check_folder_buildings(const fs::path& input, const ReadOptions& options,
                              const LoadedBuildings& loaded) {
  std::error_code error;
  // The check is for readings loaded from a folder as one stream; an input of any other kind, or a
  // table with more or fewer buildings than one, passes.
  if (options.id_from_file || !reads_readings(options.layout) || loaded.buildings.size() != 1 ||
      !fs::is_directory(input, error))
    return {};
  auto files = folder_files(input);
  // A folder that cannot be listed passes too: the table is already loaded, and this check looks
  // just for the one mistake.
  if (!files || files->size() < 2) return {};
  return fail(fmt::format(
      "The {} files of the folder give one building ('{}'): when each file holds one building "
      "and its id is only in the file's name, give --id-from-file (with --layout columns)",
      files->size(), loaded.buildings.building_id(0)));
}

}  // namespace tuq
