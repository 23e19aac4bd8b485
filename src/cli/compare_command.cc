/*
 * Places an older and a newer CSV file with one saved model and reports which buildings changed
 * cluster between them. setup_compare() declares the options and, once the subcommand is parsed,
 * hands a CompareOptions to its callback; run() does the work from that alone. Both files go
 * through place() with the same model and the same reading options, so a rating means the same
 * cluster in either result. Outputs are checked before an input is placed, then staged, and
 * committed as the very last step, so a failure on the way returns without a commit.
 */
#include "cli/compare_command.h"

#include <memory>
#include <string>
#include <vector>

#include "analysis/pipeline.h"
#include "cli/file_options.h"
#include "cli/input_file.h"
#include "cli/input_options.h"
#include "cli/model_document.h"
#include "cli/moves.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/output_set.h"
#include "cli/run_report.h"
#include "cli/standard_output.h"
#include "io/input_layout.h"
#include "report/html_report.h"

namespace tuq::cli {
namespace {

constexpr OutputKind kMovesOutput{.written = "Moves written to: ",
                                  .failed = "Failed to write the moves table: ",
                                  .context = "",
                                  .copies_input = false};

// Filled by the parser, which keeps references to these strings; they must therefore live until
// parsing is over.
struct RawCompareOptions {
  std::string model;
  std::string output;
  std::string report;
};

Result<AnalysisResult> place(const std::filesystem::path& path, const ReadOptions& reading,
                             const ClusterModel& model) {
  auto input = InputFile::open(path);
  if (!input) return std::unexpected(std::move(input.error()));
  auto loaded = load_input(input->stream(), reading);
  // Asked before `loaded` is looked at: when both hold an error, the input's own failure is the
  // one returned.
  if (auto failure = input->failure())
    return fail("Failed to assign buildings", std::move(*failure));
  if (!loaded)
    return fail("Failed to assign buildings of " + display_path(path), std::move(loaded.error()));
  auto result = run_assignment(std::move(*loaded), model);
  if (!result)
    return fail("Failed to assign buildings of " + display_path(path), std::move(result.error()));
  input->close();
  return result;
}

}  // namespace

CLI::App* setup_compare(CLI::App& app, std::function<void(CompareOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand(
      "compare",
      "Place an older and a newer CSV file with one saved model and list the buildings that "
      "changed cluster");
  auto raw = std::make_shared<RawCompareOptions>();
  add_model_option(*sub, raw->model);
  const auto input = InputOptionGroup::add(*sub, false, true);
  sub->add_option("-o,--output", raw->output,
                  "The moves table: one row per building in both files (CSV)")
      ->type_name("MOVES.csv")
      ->required()
      ->check(non_empty())
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  CLI::Option* report = add_report_option(
      *sub, raw->report, "(the newer file's clusters and the cross-table of moves)");

  // Every option once, but the input twice.
  for (CLI::Option* option : sub->get_options())
    if (!option->check_lname("input")) option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  // Runs after setup_compare() has returned, so it captures by value; its copy of `raw` keeps the
  // parsed strings alive.
  sub->callback([=, on_parsed = std::move(on_parsed)] {
    InputArguments in = input->finish();
    CompareOptions options;
    options.model = raw->model;
    options.old_input = std::move(in.first_input);
    options.new_input = std::move(in.input);
    options.reading = std::move(in.reading);
    options.output = raw->output;
    // Tests whether the option was given, not its text, so without it `options.report` stays empty
    // and run() makes no report.
    if (*report) options.report = raw->report;
    on_parsed(std::move(options));
  });
  return sub;
}

Status run(const CompareOptions& options) {
  auto saved = read_model(options.model);
  if (!saved) return std::unexpected(std::move(saved.error()));
  auto reading = reading_for(saved->model, options.reading);
  if (!reading) return fail("Failed to assign buildings", std::move(reading.error()));
  OutputSet outputs(options.new_input);
  outputs.add_input(options.old_input);
  outputs.add_input(options.model);
  // The moves table is added first: the first output of a set is the one the others describe.
  outputs.add(options.output, kMovesOutput);
  if (options.report) outputs.add(*options.report, kReportOutput);
  if (auto checked = outputs.check(); !checked) return checked;

  auto old_run = place(options.old_input, *reading, saved->model);
  if (!old_run) return std::unexpected(std::move(old_run.error()));
  auto new_run = place(options.new_input, *reading, saved->model);
  if (!new_run) return std::unexpected(std::move(new_run.error()));

  const Moves moves =
      match_buildings(*old_run, *new_run, static_cast<std::uint64_t>(saved->model.centres.rows()));
  if (auto staged =
          outputs.stage(options.output, moves_csv(*old_run, *new_run, moves, saved->labels));
      !staged)
    return staged;
  if (options.report) {
    // The page describes the newer run; the older file appears only through the move fields set
    // below.
    report::ReportInput page = cluster_report(*new_run, display_path(options.new_input));
    page.command = "compare";
    apply_labels(page, saved->labels);
    page.moves_from = display_path(options.old_input);
    page.moves = moves.count;
    page.moved = moves.moved;
    page.shared = moves.shared.size();
    // The bound is inclusive and the position in `move_labels` is the rating: with a top rating of
    // 3 and labels for 1 to 3, the list has four names, the first "not clustered".
    for (std::uint64_t r = 0; r <= moves.top_rating; ++r) {
      const auto found = saved->labels.find(r);
      page.move_labels.push_back(found == saved->labels.end() ? "not clustered" : found->second);
    }
    const std::string html = report::render_html_report(page);
    if (auto staged = outputs.stage(*options.report, html); !staged) return staged;
  }
  // Printed before the commit, so that a failed standard output ends the run with the outputs
  // still uncommitted.
  if (auto printed = print_to_stdout(moves_table(moves, saved->labels)); !printed) return printed;
  return outputs.commit();
}

}  // namespace tuq::cli
