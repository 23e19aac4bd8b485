#include "cli/assign_command.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "analysis/pipeline.h"
#include "cli/buildings_csv.h"
#include "cli/clustered_csv.h"
#include "cli/input_file.h"
#include "cli/input_options.h"
#include "cli/model_document.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/output_set.h"
#include "cli/result_document.h"
#include "cli/run_report.h"
#include "cli/statistics_document.h"
#include "io/input_layout.h"
#include "report/html_report.h"

namespace tuq::cli {
namespace {

struct RawAssignOptions {
  std::string model;
  std::string output;
  std::string output_format;
  bool stats = false;
  std::string buildings;
  std::string report;
};

Status write_to_stdout(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0)
    return fail("Failed to write results to standard output",
                Failure::os_error(errno ? errno : EIO));
  return {};
}

}  // namespace

CLI::App* setup_assign(CLI::App& app, std::function<void(AssignOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand(
      "assign",
      "Place the buildings of a CSV file in the clusters of a saved model, without clustering "
      "again");
  auto raw = std::make_shared<RawAssignOptions>();
  const auto input = InputOptionGroup::add(*sub, false);
  sub->add_option("--model", raw->model, "Model saved by 'cluster --save-model'")
      ->type_name("MODEL.json")
      ->required()
      ->check(non_empty());
  CLI::Option* output =
      sub->add_option("-o,--output", raw->output, "Output file path (CSV or JSON)")
          ->type_name("OUTPUT")
          ->check(non_empty());
  CLI::Option* output_format =
      sub->add_option(
             "--output-format", raw->output_format,
             "Output format (csv, json). Auto-detected from file extension if not specified")
          ->type_name("OUTPUT_FORMAT")
          ->check(utf8_text());
  sub->add_flag("--stats", raw->stats, "Generate and save JSON statistics file")
      ->disable_flag_override();
  CLI::Option* buildings =
      sub->add_option("--buildings", raw->buildings,
                      "Also write one row per building with its figures to this CSV file")
          ->type_name("FILE.csv")
          ->check(non_empty());
  CLI::Option* report =
      sub->add_option("--report", raw->report, "Also write an HTML report to this file")
          ->type_name("FILE.html")
          ->check(non_empty());
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  sub->callback([=, on_parsed = std::move(on_parsed)] {
    AssignOptions options;
    InputArguments in = input->finish();
    options.input = std::move(in.input);
    options.reading = std::move(in.reading);
    options.model = raw->model;
    if (*output) options.output = raw->output;
    if (*output_format) options.output_format = raw->output_format;
    if (!options.output &&
        choose_output_form(options.output_format, options.output) == OutputForm::Csv)
      throw CLI::ValidationError("CSV format requires --output flag");
    options.stats = raw->stats;
    if (*buildings) options.buildings = raw->buildings;
    if (*report) options.report = raw->report;
    on_parsed(std::move(options));
  });
  return sub;
}

Status run(const AssignOptions& command) {
  auto saved = read_model(command.model);
  if (!saved) return std::unexpected(std::move(saved.error()));
  auto reading = reading_for(saved->model, command.reading);
  if (!reading) return fail("Failed to assign buildings", std::move(reading.error()));
  auto input = InputFile::open(command.input);
  if (!input) return std::unexpected(std::move(input.error()));
  const bool csv_output =
      choose_output_form(command.output_format, command.output) == OutputForm::Csv;
  if (csv_output && !is_plain_wide(*reading))
    return fail(
        "The clustered CSV copies the input's rows as comma-separated text, one building a "
        "row: write JSON (-o out.json)");
  if (csv_output && !input->is_regular())
    return fail(
        "The clustered CSV re-reads the input, which a pipe cannot give twice: write JSON "
        "(-o out.json) or save the input to a file first");
  OutputSet outputs(command.input);
  outputs.add_input(command.model);
  if (command.output) {
    outputs.add(*command.output, csv_output ? OutputKind::ClusteredCsv : OutputKind::Result);
    if (command.stats) outputs.add(statistics_path(*command.output), OutputKind::Statistics);
  }
  if (command.report) outputs.add(*command.report, OutputKind::Report);
  if (command.buildings) outputs.add(*command.buildings, OutputKind::Buildings);
  if (auto checked = outputs.check(); !checked) return checked;

  auto loaded = load_input(input->stream(), *reading);
  if (auto failure = input->failure())
    return fail("Failed to assign buildings", std::move(*failure));
  if (!loaded) return fail("Failed to assign buildings", loaded.error());
  auto result = run_assignment(std::move(*loaded), saved->model);
  if (!result) return fail("Failed to assign buildings", result.error());
  const std::optional<std::uint64_t> analysed_bytes = input->fingerprint();
  input->close();

  if (command.output) {
    if (csv_output) {
      auto csv = clustered_csv(*result, command.input, analysed_bytes);
      if (!csv) return fail("Failed to write clustered CSV", csv.error());
      if (auto staged = outputs.stage(*command.output, *csv); !staged) return staged;
    } else {
      if (auto staged = outputs.stage(
              *command.output,
              [&](const OutputSet::TextWriter& write) { return write_result(*result, write); });
          !staged)
        return staged;
    }
    if (command.stats) {
      if (auto staged = outputs.stage(statistics_path(*command.output),
                                      statistics_document(*result, saved->model.centres.rows()));
          !staged)
        return staged;
    }
  }
  if (command.report) {
    report::ReportInput page = cluster_report(*result, display_path(command.input));
    page.command = "assign";
    apply_labels(page, saved->labels);
    const std::string html = report::render_html_report(page);
    if (auto staged = outputs.stage(*command.report, html); !staged) return staged;
  }
  if (command.buildings) {
    if (auto staged = outputs.stage(*command.buildings, buildings_csv(*result)); !staged)
      return staged;
  }
  if (!command.output) {
    if (auto written = write_to_stdout(serialize_result(*result)); !written) return written;
  }
  return outputs.commit();
}

}  // namespace tuq::cli
