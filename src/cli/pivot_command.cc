#include "cli/pivot_command.h"

#include <memory>

#include "cli/input_options.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/output_set.h"
#include "cli/run_input.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/process_group.h"
#include "io/formula_guard.h"

namespace tuq::cli {
namespace {

// A CSV field as the wide reader reads it back.
void append_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

CLI::App* setup_pivot(CLI::App& app, std::function<void(PivotOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand(
      "pivot", "Write the table of buildings made from meter readings (one building a row)");
  const auto input = InputOptionGroup::add(*sub, false);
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
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  sub->callback([=, on_parsed = std::move(on_parsed)] {
    InputArguments in = input->finish();
    if (in.reading.layout == Layout::Wide)
      throw CLI::ValidationError("--layout",
                                 "pivot reads meter readings: give --layout long, slots or "
                                 "columns");
    PivotOptions options;
    options.input = std::move(in.input);
    options.reading = std::move(in.reading);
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

std::string pivot_csv(const LoadedBuildings& loaded) {
  std::string out = "building_id";
  for (const std::string& column : loaded.value_columns) {
    out += ',';
    append_field(out, column);
  }
  out += '\n';
  const BuildingTable& table = loaded.buildings;
  for (std::size_t r = 0; r < table.size(); ++r) {
    append_field(out, guard_formula(table.building_id(r)));
    for (const double value : table.values(r)) {
      out += ',';
      if (!is_missing(value)) out += shortest_fixed(value);
    }
    out += '\n';
  }
  return out;
}

Status run(const PivotOptions& options) {
  auto input = RunInput::open(options.input);
  if (!input) return std::unexpected(std::move(input.error()));
  // In a group of processes only the lead writes, after every process has finished.
  const bool lead = group::is_lead();
  OutputSet outputs(options.input);
  Status checked;
  if (lead) {
    outputs.add(options.output, OutputKind::Table);
    checked = outputs.check();
  }
  if (auto agreed = group::agree(std::move(checked), "check the outputs"); !agreed) return agreed;
  auto loaded = load_input(input->stream(), options.reading);
  if (auto failure = input->failure())
    return fail("Failed to pivot the readings", std::move(*failure));
  if (!loaded) return fail("Failed to pivot the readings", std::move(loaded.error()));
  input->close();

  Status staged = lead ? outputs.stage(options.output, pivot_csv(*loaded)) : Status{};
  if (auto agreed = group::agree(std::move(staged), "stage the outputs"); !agreed || !lead)
    return agreed;
  log::emit(log::Level::Info, log::kCliTarget, "Pivoted table: {} buildings",
            loaded->buildings.size());
  return outputs.commit();
}

}  // namespace tuq::cli
