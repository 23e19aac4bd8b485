/*
 * Registers the pivot subcommand and writes its table as CSV. Parsing ends in a callback that
 * turns the raw option texts into PivotOptions and hands them to on_parsed. run() then describes
 * the job to run_frame() as a set of callbacks that share one loaded table, and pivot_csv()
 * renders that table in memory before it is staged.
 */
#include "cli/pivot_command.h"

#include <memory>
#include <optional>

#include "cli/csv_field.h"
#include "cli/input_options.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/run_frame.h"
#include "core/log.h"
#include "core/number_text.h"
#include "io/formula_guard.h"
#include "io/input_layout.h"

namespace tuq::cli {
namespace {

// With copies_input false, OutputSet::check() refuses an output path that is the input file
// itself.
constexpr OutputKind kTableOutput{.written = "Pivoted table written to: ",
                                  .failed = "Failed to write output file: ",
                                  .context = "",
                                  .copies_input = false};

}  // namespace

CLI::App* setup_pivot(CLI::App& app, std::function<void(PivotOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand(
      "pivot", "Write the table of buildings made from meter readings (one building a row)");
  const auto input = InputOptionGroup::add(*sub, false);
  // Shared pointers, because the options refer to these strings during parsing, after this
  // function has returned; the callback's copies keep them alive.
  auto period = std::make_shared<std::string>("month");
  auto output = std::make_shared<std::string>();
  sub->add_option("--period", *period,
                  "Columns of the table: month (one per calendar month, the sum of its "
                  "readings), hour-of-day (00..23, the mean of each hour over the days) or "
                  "typical-days (\"Dec-Feb weekday 00\"..\"Sep-Nov weekend 23\", the mean of "
                  "each hour over the days of each season and day type; see --holidays)")
      ->type_name("PERIOD")
      ->default_str("month")
      ->check(CLI::IsMember({"month", "hour-of-day", "typical-days"}));
  sub->add_option("-o,--output", *output, "Output CSV file path")
      ->type_name("OUT.csv")
      ->required()
      ->check(non_empty());
  // Reaches only the options registered so far, so it has to come after the last add_option(). A
  // repeated option is then an error.
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  sub->callback([=, on_parsed = std::move(on_parsed)] {
    InputArguments in = input->finish();
    if (!reads_readings(in.reading.layout))
      throw CLI::ValidationError(
          "--layout", "pivot reads meter readings: give --layout " + readings_layout_words());
    PivotOptions options;
    options.input = std::move(in.input);
    options.reading = std::move(in.reading);
    // IsMember has already limited the text to three words, so the last branch can only be
    // "month".
    options.reading.period = *period == "hour-of-day"    ? Period::HourOfDay
                             : *period == "typical-days" ? Period::TypicalDays
                                                         : Period::Month;
    if (options.reading.holidays_file && options.reading.period != Period::TypicalDays)
      throw CLI::ValidationError("--holidays", "applies to --period typical-days");
    options.output = *output;
    on_parsed(std::move(options));
  });
  return sub;
}

// One header line, then one line per building. A missing value leaves its cell empty, so that
// later cells stay in their columns: 1.5, missing, 2.5 becomes ",1.5,,2.5" after the id.
std::string pivot_csv(const LoadedBuildings& loaded) {
  std::string out = "building_id";
  for (const std::string& column : loaded.value_columns) {
    out += ',';
    append_csv_field(out, column);
  }
  out += '\n';
  const BuildingTable& table = loaded.buildings;
  for (std::size_t r = 0; r < table.size(); ++r) {
    append_csv_field(out, guard_formula(table.building_id(r)));
    for (const double value : table.values(r)) {
      out += ',';
      if (!is_missing(value)) out += shortest_fixed(value);
    }
    out += '\n';
  }
  return out;
}

Status run(const PivotOptions& options) {
  // Filled by work and dereferenced by stage and announce, so work has to succeed before either
  // runs. The callbacks hold references to this function's locals, which is sound only while
  // run_frame() is running.
  std::optional<LoadedBuildings> table;
  RunFrame frame;
  frame.input = options.input;
  frame.reading = options.reading;
  frame.failure = "Failed to pivot the readings";
  frame.declare_outputs = [&](OutputSet& set) { set.add(options.output, kTableOutput); };
  frame.work = [&](LoadedBuildings loaded) -> Status {
    table = std::move(loaded);
    return {};
  };
  frame.stage = [&](OutputSet& set, std::optional<std::uint64_t>) {
    // The path must equal the one passed to add() above, since OutputSet finds the output by it
    // and fails otherwise.
    return set.stage(options.output, pivot_csv(*table));
  };
  frame.announce = [&]() -> Status {
    log::emit(log::Level::Info, log::kCliTarget, "Pivoted table: {} buildings",
              table->buildings.size());
    return {};
  };
  return run_frame(frame);
}

}  // namespace tuq::cli
