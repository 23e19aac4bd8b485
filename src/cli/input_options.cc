/*
 * Turns the words given on the command line about an input into one InputArguments value, in two
 * steps. add() declares the options on a subcommand, binds them to the fields of one heap-held Raw
 * and attaches checks that judge a single word; finish(), called once parsing is over, tests the
 * options against the layout and against each other while it converts them. The parser writes
 * through references into Raw, so Raw must stay where it is until finish() has run. The checks and
 * finish() share the same small converters, which is why finish() dereferences their results
 * without testing them again.
 */
#include "cli/input_options.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "cli/option_checks.h"
#include "io/layout_table.h"
#include "io/timestamp.h"

namespace tuq::cli {

// Mostly keeps the words as text, so that an option left out can be told from one given: by an
// empty string, or by asking the option itself where the field has a default or the text alone
// does not settle it.
struct InputOptionGroup::Raw {
  std::string input;
  std::vector<std::string> inputs;  // with two inputs
  bool two_inputs = false;
  std::string layout{layout_entry(kDefaultLayout).word};
  std::array<std::string, kReadingColumns> columns_named;  // by ReadingColumn
  std::vector<std::string> time_named;                     // --time, which may name several columns
  std::string skip_lines;
  bool no_header = false;
  bool id_from_file = false;
  std::vector<std::string> missing;
  std::string slot_codes;
  // The CLI::App owns the options these pointers name, so finish() needs the app to be alive
  // still. `*option` read as a bool is true once the option was given on the command line.
  CLI::Option* no_header_option = nullptr;
  CLI::Option* id_from_file_option = nullptr;
  CLI::Option* slot_codes_option = nullptr;
  std::uint64_t skip_lines_value = 0;  // kept by the check
  std::string filter;
  std::string sum_channels;
  std::string split_channels;
  std::string delimiter;
  bool decimal_comma = false;
  std::string time_format;
  std::string interval_label = "start";
  std::string min_coverage;
  std::string holidays;
  std::string profile = "size";
  std::string columns;
  bool clusters = false;
  // Stays null unless add() was called with `clusters`, so that flag must be tested before this is
  // dereferenced.
  CLI::Option* columns_option = nullptr;
  // The options whose presence is checked against the layout.
  std::array<CLI::Option*, kReadingColumns> column_options{};  // by ReadingColumn
  CLI::Option* holidays_option = nullptr;
  std::vector<CLI::Option*> reading_options;  // every option that only readings take
};

namespace {

// A CLI11 check answers with an empty string to accept and with the message to refuse. The words
// are moved into the closure because the check runs at parse time, long after this call has
// returned.
CLI::Validator one_of(std::vector<std::string> words, std::string what) {
  return CLI::Validator(
      [words = std::move(words), what = std::move(what)](std::string& value) {
        for (const std::string& word : words)
          if (value == word) return std::string();
        return fmt::format("invalid {} '{}': expected {}", what, value, fmt::join(words, ", "));
      },
      "");
}

// A tab may be given as the two characters \t, as the word tab or as a real tab. The quote and the
// line breaks are refused because they already have a meaning in CSV, and so is text of no or
// several bytes, which includes a single character outside ASCII in UTF-8.
std::optional<char> delimiter_of(std::string_view text) {
  if (text == "\\t" || text == "tab" || text == "\t") return '\t';
  if (text.size() == 1 && text[0] != '"' && text[0] != '\n' && text[0] != '\r') return text[0];
  return std::nullopt;
}

// Day 1 of day-slot codes, as days since 1970-01-01: a date YYYY-MM-DD.
std::optional<std::int64_t> first_day_of(std::string_view text) {
  // Ten characters is the length of YYYY-MM-DD, so a date followed by a time of day is turned away
  // here.
  if (text.size() != 10) return std::nullopt;
  const auto at = parse_iso_timestamp(text);
  if (!at) return std::nullopt;
  // Division rounds toward zero, so a negative remainder takes off one more day to round down
  // instead: minute -1 gives 0 - 1 = -1, the day before 1970-01-01, and minute 1440 gives 1.
  return *at / kMinutesPerDay - (*at % kMinutesPerDay < 0 ? 1 : 0);
}

// "COL" or "COL=V1,V2": a column of channels and the channels kept.
Channels channels_of(std::string_view text, ChannelMode mode) {
  Channels channels;
  channels.mode = mode;
  // The first '=' ends the column name. Without one, `eq` is npos, substr takes the whole text as
  // the name and `values` stays empty, which means that no channels were listed.
  const std::size_t eq = text.find('=');
  channels.column = std::string(text.substr(0, eq));
  if (eq != std::string_view::npos)
    for (std::string_view rest = text.substr(eq + 1);;) {
      // Each turn takes the text up to the next comma, so empty values are kept, not skipped:
      // "COL=" gives one empty value and "COL=a,,b" gives a, an empty one and b. channels_check()
      // relies on this to refuse them.
      const std::size_t comma = rest.find(',');
      channels.values.emplace_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  return channels;
}

CLI::Validator channels_check() {
  return CLI::Validator(
      [](std::string& value) {
        // The mode is of no account here, as only the column and the values are looked at; one
        // check thus serves both channel options.
        const Channels channels = channels_of(value, ChannelMode::Sum);
        const bool empty_value =
            std::ranges::any_of(channels.values, [](const std::string& v) { return v.empty(); });
        return channels.column.empty() || empty_value
                   ? fmt::format("invalid channels '{}': expected COL or COL=VALUE,VALUE", value)
                   : std::string();
      },
      "");
}

std::optional<double> coverage_of(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "0.9x" is refused. The range is written as a negated test
  // because every comparison with NaN is false: "nan" parses as a number and is still turned away.
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 1.0))
    return std::nullopt;
  return value;
}

}  // namespace

// The result is shared so that the subcommand's callback can hold on to it: the bindings made here
// point into its Raw and are written when the command line is parsed, after this function has
// returned.
std::shared_ptr<InputOptionGroup> InputOptionGroup::add(CLI::App& sub, bool clusters,
                                                        bool two_inputs) {
  auto group = std::make_shared<InputOptionGroup>();
  group->raw_ = std::make_shared<Raw>();
  Raw& raw = *group->raw_;
  raw.clusters = clusters;
  raw.two_inputs = two_inputs;
  // The vector takes however many -i words are given; that there are exactly two is tested in
  // finish().
  if (two_inputs)
    sub.add_option("-i,--input", raw.inputs, "Input CSV file path: the older, then the newer")
        ->type_name("INPUT")
        ->required()
        ->check(non_empty());
  else
    sub.add_option("-i,--input", raw.input, "Input CSV file path")
        ->type_name("INPUT")
        ->required()
        ->check(non_empty());
  sub.add_option("--layout", raw.layout, layout_help())
      ->type_name("LAYOUT")
      ->default_str(raw.layout)
      ->check(one_of(layout_words(), "layout"));
  // Lists the option among those that only readings take and hands it back, so that it can wrap a
  // declaration. finish() refuses listed options under a layout without readings; one declared
  // without this wrapper, such as --delimiter, is accepted there. A new readings-only option must
  // be wrapped, or it would be ignored without a word.
  const auto reading = [&](CLI::Option* option) {
    raw.reading_options.push_back(option);
    return option;
  };
  for (const ReadingColumnOption& column : reading_column_options()) {
    const auto at = static_cast<std::size_t>(column.column);
    // --time may be repeated and so fills a vector, while each other column has its own string,
    // found by its enum value. Without allow_extra_args(false) a single --time would also swallow
    // the plain words that follow it.
    CLI::Option* option =
        column.column == ReadingColumn::Time
            ? sub.add_option(std::string(column.flag), raw.time_named, std::string(column.help))
                  ->allow_extra_args(false)
            : sub.add_option(std::string(column.flag), raw.columns_named[at],
                             std::string(column.help));
    raw.column_options[at] = reading(option->type_name("COL")->check(utf8_text()));
  }
  // The check is handed a pointer into Raw and leaves the number there; finish() reads that number
  // and does not parse the text again.
  sub.add_option("--skip-lines", raw.skip_lines, "Lines above the header to skip")
      ->type_name("N")
      ->check(unsigned_decimal(&raw.skip_lines_value));
  // With the override disabled, --no-header=false is an error, so the flag's presence and its bool
  // cannot disagree.
  raw.no_header_option =
      reading(sub.add_flag("--no-header", raw.no_header,
                           "The file has no header: its columns are named by number, 1 the first "
                           "(--id 1 --time 2 --value 3)")
                  ->disable_flag_override());
  reading(sub.add_option("--filter", raw.filter,
                         "Keep only the rows whose column COL holds VALUE (one channel, one "
                         "tariff group)")
              ->type_name("COL=VALUE")
              ->check(CLI::Validator(
                  [](std::string& value) {
                    // Only the column has to be named: "=x" is refused, while "COL=" passes with
                    // an empty value.
                    const std::size_t eq = value.find('=');
                    return eq == std::string::npos || eq == 0
                               ? fmt::format("invalid filter '{}': expected COL=VALUE", value)
                               : std::string();
                  },
                  "")));
  reading(sub.add_option("--sum-channels", raw.sum_channels,
                         "Column COL tells several series a building apart (channels): add "
                         "them up per building and time (only the channels listed, if any)")
              ->type_name("COL[=V,V]")
              ->check(channels_check())
              ->check(utf8_text()));
  reading(sub.add_option("--split-channels", raw.split_channels,
                         "Column COL tells several series a building apart (channels): keep "
                         "each apart, a row \"building/channel\" (only the channels listed, if "
                         "any)")
              ->type_name("COL[=V,V]")
              ->check(channels_check())
              ->check(utf8_text()));
  sub.add_option("--delimiter", raw.delimiter,
                 "Field separator: one character, or \\t for a tab (default: ,)")
      ->type_name("C")
      ->check(CLI::Validator(
          [](std::string& value) {
            return delimiter_of(value) ? std::string()
                                       : fmt::format(
                                             "invalid delimiter '{}': expected "
                                             "one character or \\t",
                                             value);
          },
          ""));
  sub.add_flag("--decimal-comma", raw.decimal_comma,
               "Numbers are written with a decimal comma (1,5)")
      ->disable_flag_override();
  reading(sub.add_option("--time-format", raw.time_format,
                         "Format of the times: %Y %m %d %H %M %S %b and literal text, as in "
                         "%d/%m/%Y %H:%M (default: ISO 8601, 2024-01-31 13:30[:00][+01:00])")
              ->type_name("FMT")
              ->check(CLI::Validator(
                  [](std::string& value) {
                    // The compiled format is dropped: this proves only that the text compiles, and
                    // finish() passes the text itself on.
                    return TimeFormat::compile(value)
                               ? std::string()
                               : fmt::format(
                                     "invalid time format '{}': needs %Y and %m or %b; "
                                     "may use %d %H %M %S %%",
                                     value);
                  },
                  "")));
  raw.id_from_file_option = reading(
      sub.add_flag("--id-from-file", raw.id_from_file,
                   "The input is a folder of files, one a building: its id is the file's name "
                   "without the extension (--layout columns: a time and one value column)")
          ->disable_flag_override());
  raw.slot_codes_option = reading(
      sub.add_option("--slot-codes", raw.slot_codes,
                     "The times are day-slot codes (19503: day 195, half hour 03 of 48) with "
                     "day 1 on DATE (YYYY-MM-DD)")
          ->type_name("DATE")
          ->check(CLI::Validator(
              [](std::string& value) {
                return first_day_of(value) ? std::string()
                                           : fmt::format(
                                                 "invalid first day '{}': expected a date "
                                                 "YYYY-MM-DD",
                                                 value);
              },
              "")));
  reading(sub.add_option("--missing", raw.missing,
                         "A word that marks a missing reading, as Null and NA do (any case; give "
                         "it once a word)")
              ->type_name("WORD")
              ->allow_extra_args(false)
              ->check(non_empty())
              ->check(utf8_text()));
  reading(sub.add_option("--interval-label", raw.interval_label,
                         "Whether a reading's time is the start or the end of its interval "
                         "(default: start)")
              ->type_name("start|end")
              ->check(one_of({"start", "end"}, "interval label")));
  reading(sub.add_option("--min-coverage", raw.min_coverage,
                         "A month whose readings cover less than this share of its time is "
                         "missing (default: 0.9)")
              ->type_name("F")
              ->check(CLI::Validator(
                  [](std::string& value) {
                    return coverage_of(value) ? std::string()
                                              : fmt::format(
                                                    "invalid coverage '{}': expected "
                                                    "a number from 0 to 1",
                                                    value);
                  },
                  "")));
  raw.holidays_option = reading(
      sub.add_option("--holidays", raw.holidays,
                     "Typical days: a file of dates (YYYY-MM-DD, one a line) counted as weekend "
                     "days")
          ->type_name("FILE")
          ->check(non_empty()));
  if (clusters) {
    raw.columns_option = sub.add_option("--columns", raw.columns,
                                        "Column names to include for clustering "
                                        "(comma-separated). If omitted, uses all numeric columns")
                             ->type_name("COLUMNS")
                             ->check(utf8_text());
    add_profile_option(sub, raw.profile);
  }
  return group;
}

// Changes nothing in Raw and stops at the first conflict, so a command line with several mistakes
// reports one of them. The layout and the profile are settled first because the later tests depend
// on them.
InputArguments InputOptionGroup::finish() const {
  const Raw& raw = *raw_;
  InputArguments args;
  args.input = raw.input;
  if (raw.two_inputs) {
    if (raw.inputs.size() != 2)
      throw CLI::ValidationError("--input", "give it twice: the older file, then the newer");
    args.first_input = raw.inputs[0];
    args.input = raw.inputs[1];
  }
  ReadOptions& reading = args.reading;
  // The dereference relies on the check of --layout, which lets only the words of layout_words()
  // through.
  reading.layout = *layout_named(raw.layout);
  if (raw.clusters) {
    // An option left out leaves `columns` without a value, which differs from a list that was
    // given but is empty.
    if (*raw.columns_option) args.columns = raw.columns;
    // The option's check has let only the words of a profile through.
    args.profile = profile_of(raw.profile).value_or(Profile::Size);
  }
  if (!reads_readings(reading.layout)) {
    const std::string readings =
        fmt::format("meter readings (--layout {})", readings_layout_words());
    // The error names the first option given in the order add() declared them, not in the order of
    // the command line.
    for (const CLI::Option* option : raw.reading_options)
      if (*option) throw CLI::ValidationError(option->get_name(), "applies to " + readings);
    if (of_hours(args.profile))
      throw CLI::ValidationError("--profile",
                                 std::string(profile_name(args.profile)) + " needs " + readings);
  } else {
    // The layout's own entry tells which columns it takes, so a new layout needs no change to this
    // loop.
    const LayoutEntry& layout = layout_entry(reading.layout);
    for (const ReadingColumnOption& column : reading_column_options()) {
      const CLI::Option* option = raw.column_options[static_cast<std::size_t>(column.column)];
      if (*option && !layout.takes[static_cast<std::size_t>(column.column)])
        throw CLI::ValidationError(option->get_name(),
                                   "applies to --layout " + layouts_taking(column.column));
    }
    if (*raw.no_header_option && !layout.headerless)
      throw CLI::ValidationError("--no-header", "applies to --layout " + headerless_layouts());
    if (*raw.id_from_file_option && reading.layout != Layout::Columns)
      throw CLI::ValidationError("--id-from-file", "applies to --layout columns");
    if (*raw.slot_codes_option && !layout.takes[static_cast<std::size_t>(ReadingColumn::Time)])
      throw CLI::ValidationError("--slot-codes",
                                 "applies to --layout " + layouts_taking(ReadingColumn::Time));
  }
  // For Time this copies an empty string, since --time writes to time_named; the next step must
  // therefore come after it and put the real name in place.
  for (std::size_t at = 0; at < kReadingColumns; ++at)
    if (*raw.column_options[at]) reading.columns[at] = raw.columns_named[at];
  if (!raw.time_named.empty()) {
    // The first name is the main time column and the rest follow in the order given: --time Date
    // --time Hour sets the column to Date and leaves Hour as the one further column.
    reading.columns[static_cast<std::size_t>(ReadingColumn::Time)] = raw.time_named.front();
    reading.more_time_columns.assign(raw.time_named.begin() + 1, raw.time_named.end());
  }
  reading.skip_lines = raw.skip_lines_value;
  reading.no_header = raw.no_header;
  reading.id_from_file = raw.id_from_file;
  reading.missing_words = raw.missing;
  if (*raw.slot_codes_option) {
    if (!raw.time_format.empty())
      throw CLI::ValidationError("--slot-codes",
                                 "a time is a day-slot code or in --time-format, not both");
    // "start" passes whether it was typed or is the default, as the two cannot be told apart here.
    if (raw.interval_label == "end")
      throw CLI::ValidationError("--slot-codes",
                                 "a day-slot code names its half hour itself; --interval-label "
                                 "end does not apply");
    reading.slot_codes_from = first_day_of(raw.slot_codes);
  }
  if (!raw.filter.empty()) {
    // Cuts at the first '=', as the check does, so "a=b=c" asks for the value "b=c" in column a.
    const std::size_t eq = raw.filter.find('=');
    reading.filter = ColumnFilter{raw.filter.substr(0, eq), raw.filter.substr(eq + 1)};
  }
  // An empty string can only mean that the option was not given, because channels_check() refuses
  // text without a column name.
  if (!raw.sum_channels.empty() && !raw.split_channels.empty())
    throw CLI::ValidationError("--sum-channels",
                               "channels are summed or split, not both (--split-channels)");
  if (!raw.sum_channels.empty()) reading.channels = channels_of(raw.sum_channels, ChannelMode::Sum);
  if (!raw.split_channels.empty())
    reading.channels = channels_of(raw.split_channels, ChannelMode::Split);
  // A filter holds a single value, so on this column it would leave one channel at most; the list
  // after the column can keep several.
  if (reading.channels && reading.filter && reading.filter->column == reading.channels->column)
    throw CLI::ValidationError(
        "--filter",
        "names the column of channels: list the channels to keep after it instead (" +
            std::string(reading.channels->mode == ChannelMode::Sum ? "--sum-channels"
                                                                   : "--split-channels") +
            " COL=V,V)");
  if (!raw.delimiter.empty()) reading.delimiter = *delimiter_of(raw.delimiter);
  reading.decimal_comma = raw.decimal_comma;
  // Has to follow the delimiter's assignment, as it judges the separator in its final state. With
  // a comma in both roles, 1,5 would be cut into the fields 1 and 5.
  if (reading.decimal_comma && reading.delimiter == ',')
    throw CLI::ValidationError("--decimal-comma",
                               "needs another field separator (--delimiter ';')");
  if (!raw.time_format.empty()) reading.time_format = raw.time_format;
  reading.interval_label = raw.interval_label == "end" ? IntervalLabel::End : IntervalLabel::Start;
  if (!raw.min_coverage.empty()) reading.min_coverage = *coverage_of(raw.min_coverage);
  // A subcommand that does not cluster still has the default profile, Size, here and so reads by
  // month.
  reading.period = args.profile == Profile::Daily         ? Period::HourOfDay
                   : args.profile == Profile::TypicalDays ? Period::TypicalDays
                                                          : Period::Month;
  if (*raw.holidays_option) {
    // Only a clustering subcommand has a profile to test; elsewhere the file is accepted with any
    // layout of readings.
    if (raw.clusters && args.profile != Profile::TypicalDays)
      throw CLI::ValidationError("--holidays", "applies to --profile typical-days");
    reading.holidays_file = raw.holidays;
  }
  return args;
}

}  // namespace tuq::cli
