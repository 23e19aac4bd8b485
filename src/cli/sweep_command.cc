#include "cli/sweep_command.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "cli/atomic_file.h"
#include "cli/input_file.h"
#include "cli/input_options.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/run_report.h"
#include "cli/sweep_document.h"
#include "core/log.h"

namespace tuq::cli {
namespace {

struct RawSweepOptions {
  std::string min_clusters = "2";
  std::string max_clusters = "10";
  std::string sample;
  std::string output;
  std::string report;
};

Status print(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return fail("Failed to write results to standard output",
                Failure::os_error(errno ? errno : EIO));
  return {};
}

}  // namespace

CLI::App* setup_sweep(CLI::App& app, std::function<void(SweepOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand(
      "sweep", "Cluster for every number of clusters in a range and score each, to choose k");
  auto raw = std::make_shared<RawSweepOptions>();
  const auto input = InputOptionGroup::add(*sub, true);
  sub->add_option("--min-clusters", raw->min_clusters, "Smallest number of clusters tried")
      ->type_name("K")
      ->default_str("2")
      ->check(positive_decimal());
  sub->add_option("--max-clusters", raw->max_clusters, "Largest number of clusters tried")
      ->type_name("K")
      ->default_str("10")
      ->check(positive_decimal());
  CLI::Option* sample =
      sub->add_option("--sample", raw->sample,
                      "Score each k on a seeded sample of this many buildings (the same sample "
                      "for every k; default: every building up to 100000, a sample of 100000 "
                      "beyond)")
          ->type_name("N")
          ->check(positive_decimal());
  CLI::Option* output =
      sub->add_option("-o,--output", raw->output, "Also write the table as JSON to this file")
          ->type_name("OUTPUT")
          ->check(non_empty());
  CLI::Option* report =
      sub->add_option("--report", raw->report,
                      "Also write an HTML report (scores against k, the recommended k's "
                      "clusters) to this file")
          ->type_name("FILE.html")
          ->check(non_empty());
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  sub->callback([=, on_parsed = std::move(on_parsed)] {
    SweepOptions options;
    InputArguments in = input->finish();
    options.input = std::move(in.input);
    options.columns = std::move(in.columns);
    options.profile = in.profile;
    options.reading = std::move(in.reading);
    options.min_clusters = *parse_unsigned_decimal(raw->min_clusters);
    options.max_clusters = *parse_unsigned_decimal(raw->max_clusters);
    if (options.min_clusters > options.max_clusters)
      throw CLI::ValidationError("--min-clusters",
                                 "must not be above --max-clusters (" + raw->max_clusters + ")");
    if (*sample) options.sample = *parse_unsigned_decimal(raw->sample);
    if (*output) options.output = raw->output;
    if (*report) options.report = raw->report;
    on_parsed(std::move(options));
  });
  return sub;
}

Status run(const SweepOptions& options) {
  auto input = InputFile::open(options.input);
  if (!input) return std::unexpected(std::move(input.error()));
  const SweepSettings settings{options.min_clusters, options.max_clusters, options.columns,
                               options.profile, options.sample};
  auto loaded = load_input(input->stream(), options.reading);
  if (!loaded) return fail("Failed to perform cluster sweep", std::move(loaded.error()));
  auto sweep = run_k_sweep(std::move(*loaded), settings);
  if (!sweep) return fail("Failed to perform cluster sweep", std::move(sweep.error()));
  input->close();

  // Every file is written in full before any replaces its target.
  std::optional<AtomicFile> document;
  const std::string output_text = options.output ? display_path(*options.output) : "";
  if (options.output) {
    const std::string context = "Failed to write output file: " + output_text;
    if (is_same_file(*options.output, options.input))
      return fail(context, Failure("Refusing to overwrite the input file"));
    auto file = AtomicFile::open(*options.output);
    if (!file) return fail(context, std::move(file.error()));
    if (auto written = file->write(sweep_document(*sweep, options.profile)); !written)
      return fail(context, std::move(written.error()));
    if (auto finished = file->finish(); !finished) return fail(context, finished.error());
    document.emplace(std::move(*file));
  }
  std::optional<AtomicFile> report;
  if (options.report) {
    auto staged = stage_report(sweep_report(*sweep, options.profile, display_path(options.input)),
                               *options.report, options.input);
    if (!staged) return std::unexpected(std::move(staged.error()));
    report.emplace(std::move(*staged));
  }

  if (auto printed = print(sweep_table(*sweep, options.profile)); !printed) return printed;
  if (document) {
    if (auto committed = document->commit(); !committed)
      return fail("Failed to write output file: " + output_text, committed.error());
    log::emit(log::Level::Info, log::kCliTarget, "Sweep written to: {}", output_text);
  }
  if (report) {
    if (auto committed = report->commit(); !committed)
      return fail("Failed to write report: " + display_path(*options.report), committed.error());
    log::emit(log::Level::Info, log::kCliTarget, "Report written to: {}",
              display_path(*options.report));
  }
  return {};
}

}  // namespace tuq::cli
