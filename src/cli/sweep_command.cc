/*
 * Declares the sweep options and runs the sweep they describe. While parsing, values land in a
 * shared RawSweepOptions; the subcommand's callback turns them into a SweepOptions and hands that
 * to on_parsed. run() then fills a RunFrame with closures that share one local result: work sets
 * it, while stage and announce read it, so work must have succeeded before either is called.
 */
#include "cli/sweep_command.h"

#include <memory>
#include <optional>

#include "cli/file_options.h"
#include "cli/input_options.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/run_frame.h"
#include "cli/run_report.h"
#include "cli/standard_output.h"
#include "cli/sweep_document.h"
#include "core/log.h"
#include "report/html_report.h"

namespace tuq::cli {
namespace {

constexpr OutputKind kSweepOutput{.written = "Sweep written to: ",
                                  .failed = "Failed to write output file: ",
                                  .context = "",
                                  .copies_input = false};

// The option values as the parser fills them; the numbers are parsed as they are checked, and
// --max-clusters is kept as given too, for the message that quotes it.
struct RawSweepOptions {
  // The initial values of the two bounds are what a run uses when their options are absent, since
  // default_str only sets the text shown in the help.
  std::uint64_t min_clusters = kDefaultMinClusters;
  std::uint64_t max_clusters = kDefaultMaxClusters;
  std::string max_clusters_text = std::to_string(kDefaultMaxClusters);
  // Zero here only fills the field: the callback copies sample and min_months when their options
  // were given, and otherwise leaves the optionals empty.
  std::uint64_t sample = 0;
  std::uint64_t min_months = 0;
  std::string output;
  std::string report;
};

}  // namespace

CLI::App* setup_sweep(CLI::App& app, std::function<void(SweepOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand(
      "sweep", "Cluster for every number of clusters in a range and score each, to choose k");
  // The checks keep bare pointers into this struct and run after this function has returned. The
  // callback's copy of the shared_ptr keeps it alive as long as the subcommand holds the callback.
  auto raw = std::make_shared<RawSweepOptions>();
  const auto input = InputOptionGroup::add(*sub, true);
  // No variable is bound here: the check itself stores the number through its pointer, so removing
  // the check would leave the default in force whatever was typed.
  sub->add_option("--min-clusters", "Smallest number of clusters tried")
      ->type_name("K")
      ->default_str(std::to_string(kDefaultMinClusters))
      ->check(positive_decimal(&raw->min_clusters));
  sub->add_option("--max-clusters", raw->max_clusters_text, "Largest number of clusters tried")
      ->type_name("K")
      ->default_str(std::to_string(kDefaultMaxClusters))
      ->check(positive_decimal(&raw->max_clusters));
  CLI::Option* sample =
      sub->add_option("--sample",
                      "Score each k on a seeded sample of this many buildings (the same sample "
                      "for every k; default: every building up to 100000, a sample of 100000 "
                      "beyond)")
          ->type_name("N")
          ->check(positive_decimal(&raw->sample));
  CLI::Option* output =
      sub->add_option("-o,--output", raw->output, "Also write the table as JSON to this file")
          ->type_name("OUTPUT")
          ->check(non_empty());
  CLI::Option* report =
      add_report_option(*sub, raw->report, "(scores against k, the recommended k's clusters)");
  CLI::Option* min_months = add_min_months_option(*sub, raw->min_months);
  // This covers the options declared so far, so it must stay after the last one is added. Giving
  // an option twice is then an error, not a silent choice between the values.
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  // Copies the option pointers, which the subcommand owns, along with the shared raw values; no
  // local is captured by reference, as this runs after setup_sweep has returned.
  sub->callback([=, on_parsed = std::move(on_parsed)] {
    SweepOptions options;
    InputArguments in = input->finish();
    options.input = std::move(in.input);
    options.columns = std::move(in.columns);
    options.profile = in.profile;
    options.reading = std::move(in.reading);
    options.min_clusters = raw->min_clusters;
    options.max_clusters = raw->max_clusters;
    // Compared here because each check sees just its own option. Equal bounds pass and try a
    // single k; a minimum of 8 with a maximum of 5 is refused with "must not be above
    // --max-clusters (5)".
    if (options.min_clusters > options.max_clusters)
      throw CLI::ValidationError(
          "--min-clusters", "must not be above --max-clusters (" + raw->max_clusters_text + ")");
    // An option pointer's target tests true when the option appeared on the command line.
    if (*sample) options.sample = raw->sample;
    if (*min_months) options.min_months = raw->min_months;
    if (*output) options.output = raw->output;
    if (*report) options.report = raw->report;
    on_parsed(std::move(options));
  });
  return sub;
}

Status run(const SweepOptions& options) {
  // Empty until work succeeds. The closures below hold it and the options by reference, which is
  // valid because run_frame is called before this function returns.
  std::optional<SweepResult> sweep;
  RunFrame frame;
  frame.input = options.input;
  frame.reading = options.reading;
  frame.failure = "Failed to perform cluster sweep";
  // As for cluster: only the size profile's stages sum the rows in turn.
  frame.divide_rows = options.profile == Profile::Size && !options.min_months;
  // The paths declared here are the same ones stage fills, under the same conditions; a new output
  // needs both.
  frame.declare_outputs = [&](OutputSet& set) {
    if (options.output) set.add(*options.output, kSweepOutput);
    if (options.report) set.add(*options.report, kReportOutput);
  };
  frame.work = [&](LoadedBuildings loaded) -> Status {
    auto swept = run_k_sweep(std::move(loaded), {.min_clusters = options.min_clusters,
                                                 .max_clusters = options.max_clusters,
                                                 .columns = options.columns,
                                                 .profile = options.profile,
                                                 .silhouette_sample = options.sample,
                                                 .min_months = options.min_months});
    // On failure the error is passed on as it is and the shared result stays empty.
    if (!swept) return std::unexpected(std::move(swept.error()));
    sweep = std::move(*swept);
    if (sweep->choice) log::info("Choice of k: {}", choice_reason(*sweep));
    return {};
  };
  // The first output that fails to stage ends the step, so a failed JSON document means the report
  // is not rendered. The second argument is not needed for a sweep.
  frame.stage = [&](OutputSet& set, std::optional<std::uint64_t>) -> Status {
    if (options.output) {
      if (auto staged = set.stage(*options.output, sweep_document(*sweep, options.profile));
          !staged)
        return staged;
    }
    if (options.report) {
      const std::string html = report::render_html_report(
          sweep_report(*sweep, options.profile, display_path(options.input)));
      if (auto staged = set.stage(*options.report, html); !staged) return staged;
    }
    return {};
  };
  // Hands back the printing's Status, so that a closed pipe or full device is not lost.
  frame.announce = [&] { return print_to_stdout(sweep_table(*sweep, options.profile)); };
  return run_frame(frame);
}

}  // namespace tuq::cli
