/*
 * Declares the assign subcommand and carries it out. At parse time the values land in holders
 * shared with a callback, which packs them into one AssignOptions and passes it to on_parsed.
 * Later run() loads the model, settles the reading from the model and the command line together,
 * loads the metadata, and hands a RunFrame of hooks to run_frame(). The hooks share run()'s locals
 * by reference: work fills the result that stage and announce dereference, so work has to succeed
 * before either is called.
 */
#include "cli/assign_command.h"

#include <memory>
#include <optional>

#include "analysis/pipeline.h"
#include "cli/file_options.h"
#include "cli/input_options.h"
#include "cli/model_document.h"
#include "cli/run_frame.h"

namespace tuq::cli {

CLI::App* setup_assign(CLI::App& app, std::function<void(AssignOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand(
      "assign",
      "Place the buildings of a CSV file in the clusters of a saved model, without clustering "
      "again");
  // The parser writes into this string after setup_assign() has returned, so it lives on the heap
  // and the callback's copy of the pointer keeps it alive.
  auto model = std::make_shared<std::string>();
  const auto input = InputOptionGroup::add(*sub, false);
  add_model_option(*sub, *model);
  const auto outputs = ClusteringOutputOptions::add(*sub, Clustering::Assign);
  outputs->add_files(*sub);
  // Has to follow the last option added, since get_options() lists just those declared so far; a
  // repeated single-value option is then an error instead of one value winning silently.
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  sub->callback([=, on_parsed = std::move(on_parsed)] {
    AssignOptions options;
    InputArguments in = input->finish();
    options.input = std::move(in.input);
    options.reading = std::move(in.reading);
    options.model = *model;
    options.outputs = outputs->finish();
    on_parsed(std::move(options));
  });
  return sub;
}

Status run(const AssignOptions& command) {
  auto saved = read_model(command.model);
  if (!saved) return std::unexpected(std::move(saved.error()));
  // Needs the loaded model, hence the order. The failure is wrapped by hand in the text that
  // frame.failure carries, because the frame does not exist yet.
  auto reading = reading_for(saved->model, command.reading);
  if (!reading) return fail("Failed to assign buildings", std::move(reading.error()));
  const ClusteringOutputs& outputs = command.outputs;
  auto metadata = read_metadata(outputs);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  const bool csv_output = outputs.form() == OutputForm::Csv;
  std::optional<AnalysisResult> result;
  RunFrame frame;
  frame.input = command.input;
  frame.reading = *reading;
  frame.failure = "Failed to assign buildings";
  frame.one_file = true;
  frame.check_input = [&](const RunInput& input) -> Status {
    if (!csv_output) return {};
    // Tests the settled reading, not command.reading, since the model takes part in deciding it.
    if (!is_plain_wide(*reading))
      return fail(
          "The clustered CSV copies the input's rows as comma-separated text, one building "
          "a row: write JSON (-o out.json)");
    if (!input.is_regular())
      return fail(
          "The clustered CSV re-reads the input, which a pipe cannot give twice: write "
          "JSON (-o out.json) or save the input to a file first");
    return {};
  };
  frame.declare_outputs = [&](OutputSet& set) {
    set.add_input(command.model);
    declare_outputs(outputs, set);
  };
  frame.work = [&](LoadedBuildings loaded) -> Status {
    auto placed = run_assignment(std::move(loaded), saved->model);
    if (!placed) return std::unexpected(std::move(placed.error()));
    result = std::move(*placed);
    return {};
  };
  frame.stage = [&](OutputSet& set, std::optional<std::uint64_t> fingerprint) {
    // The user asks for no cluster count here, so the model's number of centre rows stands in:
    // five rows are reported as 5. The labels and metadata pointers refer to locals of run(),
    // which outlive the call to run_frame().
    return stage_outputs(
        outputs, set, *result,
        {.command = Clustering::Assign,
         .input = command.input,
         .input_fingerprint = fingerprint,
         .requested_clusters = static_cast<std::uint64_t>(saved->model.centres.rows()),
         .labels = &saved->labels,
         .metadata = *metadata ? &**metadata : nullptr});
  };
  frame.announce = [&] { return print_unwritten_result(outputs, *result); };
  return run_frame(frame);
}

}  // namespace tuq::cli
