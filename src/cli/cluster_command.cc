#include "cli/cluster_command.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "analysis/pipeline.h"
#include "cli/atomic_file.h"
#include "cli/clustered_csv.h"
#include "cli/input_file.h"
#include "cli/input_options.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/result_document.h"
#include "cli/run_report.h"
#include "cli/statistics_document.h"
#include "core/log.h"

namespace tuq::cli {
namespace {

// The statistics file, written in full beside the result but not yet in place.
Result<std::optional<AtomicFile>> stage_statistics_step(const ClusterOptions& command,
                                                        const AnalysisResult& result) {
  if (!command.stats) return std::optional<AtomicFile>();
  auto staged =
      stage_statistics(result, statistics_path(*command.output), command.clusters, command.input);
  if (!staged) return fail("Failed to write statistics JSON", staged.error());
  return std::optional<AtomicFile>(std::move(*staged));
}

// Puts the result and its statistics in place, both already written in full, so that a
// failure before this point leaves every earlier output as it was.
//
// Two renames cannot replace a pair at once, so the old statistics file is removed first,
// then the result renamed, then the statistics. Whenever a statistics file sits beside a
// result it is that result's own: a run killed between the steps leaves the old result with
// no statistics, or the new result with none, never a result beside another run's
// statistics (which the reverse orders of the two renames would each leave for a moment).
// A run without --stats leaves an existing statistics file alone.
Status commit_outputs(AtomicFile& document, std::optional<AtomicFile>& statistics,
                      const std::string& document_context, const std::string& document_log,
                      const ClusterOptions& command) {
  if (statistics) statistics->remove_target();
  if (auto committed = document.commit(); !committed)
    return fail(document_context, committed.error());
  log::emit(log::Level::Info, log::kCliTarget, "{}", document_log);
  if (!statistics) return {};
  const std::filesystem::path path = statistics_path(*command.output);
  if (auto committed = statistics->commit(); !committed)
    return fail(
        "Failed to write statistics JSON",
        Failure("Failed to write statistics file: " + display_path(path), committed.error()));
  log::emit(log::Level::Info, log::kCliTarget, "Statistics written to: {}", display_path(path));
  return {};
}

// The HTML report, written in full but not yet in place; none without --report.
Result<std::optional<AtomicFile>> stage_report_step(const ClusterOptions& command,
                                                    const AnalysisResult& result) {
  if (!command.report) return std::optional<AtomicFile>();
  auto staged = stage_report(cluster_report(result, display_path(command.input)), *command.report,
                             command.input);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return std::optional<AtomicFile>(std::move(*staged));
}

// Puts the report in place once the run's documents are.
Status commit_report(std::optional<AtomicFile>& report, const ClusterOptions& command) {
  if (!report) return {};
  if (auto committed = report->commit(); !committed)
    return fail("Failed to write report: " + display_path(*command.report), committed.error());
  log::emit(log::Level::Info, log::kCliTarget, "Report written to: {}",
            display_path(*command.report));
  return {};
}

Status write_to_stdout(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0)
    return fail("Failed to write results to standard output",
                Failure::os_error(errno ? errno : EIO));
  return {};
}

// The option values as the parser fills them, before they are checked into ClusterOptions.
struct RawClusterOptions {
  std::string clusters = std::to_string(kDefaultClusters);
  std::string sort_by;
  std::string output;
  std::string output_format;
  bool stats = false;
  std::string silhouette_sample;
  std::string report;
};

}  // namespace

CLI::App* setup_cluster(CLI::App& app, std::function<void(ClusterOptions)> on_parsed) {
  CLI::App* sub = app.add_subcommand("cluster", "Perform cluster analysis on CSV data");
  auto raw = std::make_shared<RawClusterOptions>();
  const auto input = InputOptionGroup::add(*sub, true);
  sub->add_option("-c,--clusters", raw->clusters, "Number of clusters")
      ->type_name("CLUSTERS")
      ->default_str(std::to_string(kDefaultClusters))
      ->check(unsigned_decimal());
  CLI::Option* sort_by = sub->add_option("--sort-by", raw->sort_by,
                                         "Sort clusters by the mean value of the specified column "
                                         "(descending) Example: --sort-by annual_consumption")
                             ->type_name("SORT_BY")
                             ->check(utf8_text());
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
  CLI::Option* silhouette_sample =
      sub->add_option("--silhouette-sample", raw->silhouette_sample,
                      "Take the silhouette score on a seeded sample of this many buildings "
                      "(default: every building; the exact score compares every pair)")
          ->type_name("N")
          ->check(positive_decimal());
  CLI::Option* report =
      sub->add_option("--report", raw->report,
                      "Also write an HTML report of the run (charts of the clusters) to this file")
          ->type_name("FILE.html")
          ->check(non_empty());
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  sub->callback([=, on_parsed = std::move(on_parsed)] {
    ClusterOptions options;
    InputArguments in = input->finish();
    options.input = std::move(in.input);
    options.columns = std::move(in.columns);
    options.profile = in.profile;
    options.reading = std::move(in.reading);
    options.clusters = *parse_unsigned_decimal(raw->clusters);
    if (*sort_by) options.sort_by = raw->sort_by;
    if (*output) options.output = raw->output;
    if (*output_format) options.output_format = raw->output_format;
    options.stats = raw->stats;
    if (*silhouette_sample)
      options.silhouette_sample = *parse_unsigned_decimal(raw->silhouette_sample);
    if (*report) options.report = raw->report;
    on_parsed(std::move(options));
  });
  return sub;
}

Status run(const ClusterOptions& command) {
  auto input = InputFile::open(command.input);
  if (!input) return std::unexpected(std::move(input.error()));
  const bool csv_output =
      choose_output_form(command.output_format, command.output) == OutputForm::Csv;
  // Checked before the analysis, so that a long run does not end in this failure. The
  // clustered CSV is the input with a rating a row, which means something only when a row
  // is a building.
  if (csv_output && command.output && !is_plain_wide(command.reading))
    return fail(command.reading.layout == Layout::Wide
                    ? "The clustered CSV copies the input's rows as comma-separated text from "
                      "its first line: write JSON (-o out.json) with --delimiter, "
                      "--decimal-comma or --skip-lines"
                    : "The clustered CSV copies the input's rows, and a row is a building only "
                      "in the wide layout: write JSON (-o out.json), or write the table with "
                      "'pivot' and cluster that");
  if (csv_output && command.output && !input->is_regular())
    return fail(
        "The clustered CSV re-reads the input, which a pipe cannot give twice: write JSON "
        "(-o out.json) or save the input to a file first");
  const AnalysisSettings settings{command.clusters, command.sort_by, command.columns,
                                  command.profile, command.silhouette_sample};
  auto loaded = load_input(input->stream(), command.reading);
  if (!loaded) return fail("Failed to perform cluster analysis", loaded.error());
  auto result = run_cluster_analysis(std::move(*loaded), settings);
  if (!result) return fail("Failed to perform cluster analysis", result.error());
  const std::optional<std::uint64_t> analysed_bytes = input->fingerprint();
  input->close();

  if (csv_output) {
    if (!command.output) return fail("CSV format requires --output flag");
    auto csv = stage_clustered_csv(*result, command.input, *command.output, analysed_bytes);
    if (!csv) return fail("Failed to write clustered CSV", csv.error());
    auto statistics = stage_statistics_step(command, *result);
    if (!statistics) return std::unexpected(std::move(statistics.error()));
    auto report = stage_report_step(command, *result);
    if (!report) return std::unexpected(std::move(report.error()));
    if (auto committed =
            commit_outputs(*csv, *statistics, "Failed to write clustered CSV",
                           "Clustered CSV written to: " + display_path(*command.output), command);
        !committed)
      return committed;
    return commit_report(*report, command);
  }

  const std::string document = serialize_result(*result);
  if (!command.output) {
    auto report = stage_report_step(command, *result);
    if (!report) return std::unexpected(std::move(report.error()));
    if (auto written = write_to_stdout(document); !written) return written;
    return commit_report(*report, command);
  }

  const std::string output_text = display_path(*command.output);
  const std::string context = "Failed to write output file: " + output_text;
  // A result document never replaces the input: the input is the user's data.
  if (is_same_file(*command.output, command.input))
    return fail(context, Failure("Refusing to overwrite the input file"));
  auto file = AtomicFile::open(*command.output);
  if (!file) return fail(context, file.error());
  if (auto written = file->write(document); !written) return fail(context, written.error());
  if (auto finished = file->finish(); !finished) return fail(context, finished.error());
  auto statistics = stage_statistics_step(command, *result);
  if (!statistics) return std::unexpected(std::move(statistics.error()));
  auto report = stage_report_step(command, *result);
  if (!report) return std::unexpected(std::move(report.error()));
  if (auto committed = commit_outputs(*file, *statistics, context,
                                      "Results written to: " + output_text, command);
      !committed)
    return committed;
  return commit_report(*report, command);
}

}  // namespace tuq::cli
