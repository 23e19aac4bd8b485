/*
 * Declares the cluster subcommand and runs the analysis it describes. Raw option values are
 * gathered in shared storage while parsing, then a callback converts them to ClusterOptions,
 * keeping optional settings apart from ones that were given. run() reads the metadata and fills a
 * RunFrame whose hooks check the input, declare the outputs, analyse, stage and announce. Those
 * hooks capture run()'s locals by reference, and the result set by work must exist before stage or
 * announce uses it.
 */
#include "cli/cluster_command.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "analysis/pipeline.h"
#include "cli/input_options.h"
#include "cli/option_checks.h"
#include "cli/run_frame.h"

namespace tuq::cli {
namespace {

// The option values as the parser fills them, before they are checked into ClusterOptions;
// the numbers are parsed as they are checked.
struct RawClusterOptions {
  // This initialiser is the value used when the option is absent; the default_str() given to the
  // parser is display text, so both take the same constant.
  std::uint64_t clusters = kDefaultClusters;
  std::string sort_by;
  std::uint64_t silhouette_sample = 0;
  std::uint64_t min_months = 0;
};

}  // namespace

CLI::App* setup_cluster(CLI::App& app, std::function<void(ClusterOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand("cluster", "Perform cluster analysis on CSV data");
  // Options and their checks keep pointers into this object until parsing, long after this
  // function returns. The callback's copy of the shared pointer keeps it alive.
  auto raw = std::make_shared<RawClusterOptions>();
  const auto input = InputOptionGroup::add(*sub, true);
  // No variable is bound here: the check itself stores the parsed number through the pointer, so
  // removing it would leave the default in place whatever the user typed.
  sub->add_option("-c,--clusters", "Number of clusters")
      ->type_name("CLUSTERS")
      ->default_str(std::to_string(kDefaultClusters))
      ->check(unsigned_decimal(&raw->clusters));
  CLI::Option* sort_by = sub->add_option("--sort-by", raw->sort_by,
                                         "Sort clusters by the mean value of the specified column "
                                         "(descending) Example: --sort-by annual_consumption")
                             ->type_name("SORT_BY")
                             ->check(utf8_text());
  const auto outputs = ClusteringOutputOptions::add(*sub, Clustering::Cluster);
  // The option handle is kept so the callback can tell whether the option was given, which the
  // stored 0 alone would not show.
  CLI::Option* silhouette_sample =
      sub->add_option("--silhouette-sample",
                      "Take the silhouette score on a seeded sample of this many buildings "
                      "(default: every building; the exact score compares every pair)")
          ->type_name("N")
          ->check(positive_decimal(&raw->silhouette_sample));
  CLI::Option* min_months = add_min_months_option(*sub, raw->min_months);
  outputs->add_files(*sub);
  // Placed after the last declaration because options added later would miss this policy, which
  // rejects a repeated single-value option.
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  // Captures by value copy the shared and raw pointers, not the option values, so the callback
  // sees what parsing stored. The raw option pointers belong to the subcommand, which owns its
  // options.
  sub->callback([=, on_parsed = std::move(on_parsed)] {
    ClusterOptions options;
    InputArguments in = input->finish();
    options.input = std::move(in.input);
    options.columns = std::move(in.columns);
    options.profile = in.profile;
    options.reading = std::move(in.reading);
    options.clusters = raw->clusters;
    // An option converts to true when it appeared on the command line. If it did not, the field in
    // ClusterOptions keeps its own initial state rather than receiving an empty string as a column
    // name.
    if (*sort_by) options.sort_by = raw->sort_by;
    options.outputs = outputs->finish();
    if (*silhouette_sample) options.silhouette_sample = raw->silhouette_sample;
    if (*min_months) options.min_months = raw->min_months;
    on_parsed(std::move(options));
  });
  return sub;
}

Status run(const ClusterOptions& command) {
  const ClusteringOutputs& outputs = command.outputs;
  // Done ahead of the analysis so that unreadable metadata ends the run before the expensive work.
  // The value inside the Result may itself be empty, which is why stage tests it again before
  // taking its address.
  auto metadata = read_metadata(outputs);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  const bool csv_output = outputs.form() == OutputForm::Csv;
  // Declared outside the hooks because work fills it and later hooks read it; it stays empty if
  // the analysis fails.
  std::optional<AnalysisResult> result;
  RunFrame frame;
  frame.input = command.input;
  frame.reading = command.reading;
  frame.failure = "Failed to perform cluster analysis";
  // Only the size profile's stages sum the rows of every building in turn; the months of
  // every building are counted in one place.
  frame.divide_rows = command.profile == Profile::Size && !command.min_months;
  // Checked before the analysis, so that a long run does not end in this failure. The
  // clustered CSV is the input with a rating a row, which means something only when a
  // row is a building.
  frame.check_input = [&](const RunInput& input) -> Status {
    if (!csv_output) return {};
    // One test covers two causes, so the layout picks the message: a wide input fails through its
    // other reading settings, while another layout fails because its rows are not buildings.
    if (!is_plain_wide(command.reading))
      return fail(command.reading.layout == Layout::Wide
                      ? "The clustered CSV copies the input's rows as comma-separated text from "
                        "its first line: write JSON (-o out.json) with --delimiter, "
                        "--decimal-comma or --skip-lines"
                      : "The clustered CSV copies the input's rows, and a row is a building only "
                        "in the wide layout: write JSON (-o out.json), or write the table with "
                        "'pivot' and cluster that");
    std::error_code error;
    // The error_code overload does not throw; if the path cannot be examined it returns false and
    // control moves on to the next check. Testing for a directory first gives it a message of its
    // own rather than the one about pipes.
    if (std::filesystem::is_directory(command.input, error))
      return fail(
          "The clustered CSV copies the rows of one input file, and a directory holds "
          "several: write JSON (-o out.json), or join the files into one first");
    if (!input.is_regular())
      return fail(
          "The clustered CSV re-reads the input, which a pipe cannot give twice: write "
          "JSON (-o out.json) or save the input to a file first");
    return {};
  };
  frame.declare_outputs = [&](OutputSet& set) { declare_outputs(outputs, set); };
  frame.work = [&](LoadedBuildings loaded) -> Status {
    // The loaded data is moved into the analysis, so this hook can use it just once. Building
    // figures are requested when an output needs them or the profile is not Size; a size run whose
    // outputs do not need them passes false.
    auto analysed = run_cluster_analysis(
        std::move(loaded),
        {.clusters = command.clusters,
         .sort_by = command.sort_by,
         .columns = command.columns,
         .profile = command.profile,
         .silhouette_sample = command.silhouette_sample,
         // The result names each shape's representative.
         .building_figures = outputs.needs_building_figures() || command.profile != Profile::Size,
         .min_months = command.min_months});
    if (!analysed) return std::unexpected(std::move(analysed.error()));
    // Moved out to run()'s variable because the local Result ends with this hook, while staging
    // and announcing still need the analysis.
    result = std::move(*analysed);
    return {};
  };
  frame.stage = [&](OutputSet& set, std::optional<std::uint64_t> fingerprint) {
    // The count reported is the one requested, not one taken from the result. No labels are passed
    // because this command loads no saved model to take them from. The metadata pointer, null when
    // there is none, refers to a local that lives until run_frame() returns.
    return stage_outputs(outputs, set, *result,
                         {.command = Clustering::Cluster,
                          .input = command.input,
                          .input_fingerprint = fingerprint,
                          .requested_clusters = command.clusters,
                          .labels = nullptr,
                          .metadata = *metadata ? &**metadata : nullptr});
  };
  frame.announce = [&] { return print_unwritten_result(outputs, *result); };
  return run_frame(frame);
}

}  // namespace tuq::cli
