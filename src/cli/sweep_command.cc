#include "cli/sweep_command.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/input_options.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/output_set.h"
#include "cli/run_input.h"
#include "cli/run_report.h"
#include "cli/sweep_document.h"
#include "core/log.h"
#include "core/process_group.h"
#include "report/html_report.h"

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
  auto input = RunInput::open(options.input);
  if (!input) return std::unexpected(std::move(input.error()));
  // In a group of processes only the lead writes, after every process has finished.
  const bool lead = group::is_lead();
  OutputSet outputs(options.input);
  Status checked;
  if (lead) {
    if (options.output) outputs.add(*options.output, OutputKind::Sweep);
    if (options.report) outputs.add(*options.report, OutputKind::Report);
    checked = outputs.check();
  }
  if (auto agreed = group::agree(std::move(checked), "check the outputs"); !agreed) return agreed;

  const SweepSettings settings{options.min_clusters, options.max_clusters, options.columns,
                               options.profile, options.sample};
  // As for cluster: a group divides the buildings when the size profile reads them.
  std::optional<RowDivision> division;
  if (group::size() > 1 && options.profile == Profile::Size)
    division = RowDivision{group::rank(), group::size()};
  auto loaded = load_input(input->stream(), options.reading, division);
  if (auto failure = input->failure())
    return fail("Failed to perform cluster sweep", std::move(*failure));
  if (!loaded) return fail("Failed to perform cluster sweep", std::move(loaded.error()));
  input->close();
  auto sweep = run_k_sweep(std::move(*loaded), settings);
  if (!sweep) return fail("Failed to perform cluster sweep", std::move(sweep.error()));
  if (sweep->choice) log::info("Choice of k: {}", choice_reason(*sweep));

  const auto stage = [&]() -> Status {
    if (options.output) {
      if (auto staged = outputs.stage(*options.output, sweep_document(*sweep, options.profile));
          !staged)
        return staged;
    }
    if (options.report) {
      const std::string html = report::render_html_report(
          sweep_report(*sweep, options.profile, display_path(options.input)));
      if (auto staged = outputs.stage(*options.report, html); !staged) return staged;
    }
    return {};
  };
  if (auto agreed = group::agree(lead ? stage() : Status{}, "stage the outputs"); !agreed || !lead)
    return agreed;
  if (auto printed = print(sweep_table(*sweep, options.profile)); !printed) return printed;
  return outputs.commit();
}

}  // namespace tuq::cli
