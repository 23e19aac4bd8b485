#include "cli/cluster_command.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "analysis/pipeline.h"
#include "cli/buildings_csv.h"
#include "cli/clustered_csv.h"
#include "cli/input_options.h"
#include "cli/model_document.h"
#include "cli/option_checks.h"
#include "cli/output_paths.h"
#include "cli/output_set.h"
#include "cli/result_document.h"
#include "cli/run_input.h"
#include "cli/run_report.h"
#include "cli/statistics_document.h"
#include "core/process_group.h"
#include "io/input_layout.h"
#include "report/html_report.h"

namespace tuq::cli {
namespace {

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
  std::string buildings;
  std::string save_model;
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
  CLI::Option* buildings =
      sub->add_option("--buildings", raw->buildings,
                      "Also write one row per building (rating, annual kWh, winter/summer "
                      "ratio, peak month, silhouette, distances to its own and the next "
                      "centre, filled months) to this CSV file")
          ->type_name("FILE.csv")
          ->check(non_empty());
  CLI::Option* save_model =
      sub->add_option("--save-model", raw->save_model,
                      "Also save the clustering as a model to this JSON file, to place the "
                      "buildings of other files with 'assign' and 'compare'")
          ->type_name("MODEL.json")
          ->check(non_empty());
  for (CLI::Option* option : sub->get_options())
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  sub->callback([=, on_parsed = std::move(on_parsed)] {
    ClusterOptions options;
    if (*buildings) options.buildings = raw->buildings;
    if (*save_model) options.save_model = raw->save_model;
    InputArguments in = input->finish();
    options.input = std::move(in.input);
    options.columns = std::move(in.columns);
    options.profile = in.profile;
    options.reading = std::move(in.reading);
    options.clusters = *parse_unsigned_decimal(raw->clusters);
    if (*sort_by) options.sort_by = raw->sort_by;
    if (*output) options.output = raw->output;
    if (*output_format) options.output_format = raw->output_format;
    // A usage error, found before any input is read.
    if (!options.output &&
        choose_output_form(options.output_format, options.output) == OutputForm::Csv)
      throw CLI::ValidationError("CSV format requires --output flag");
    options.stats = raw->stats;
    if (*silhouette_sample)
      options.silhouette_sample = *parse_unsigned_decimal(raw->silhouette_sample);
    if (*report) options.report = raw->report;
    on_parsed(std::move(options));
  });
  return sub;
}

namespace {

// Stages every output the run writes, from the analysis's result.
Status stage_outputs(const ClusterOptions& command, bool csv_output, OutputSet& outputs,
                     const AnalysisResult& result, std::optional<std::uint64_t> analysed_bytes) {
  if (command.output) {
    if (csv_output) {
      auto csv = clustered_csv(result, command.input, analysed_bytes);
      if (!csv) return fail("Failed to write clustered CSV", csv.error());
      if (auto staged = outputs.stage(*command.output, *csv); !staged) return staged;
    } else {
      if (auto staged = outputs.stage(
              *command.output,
              [&](const OutputSet::TextWriter& write) { return write_result(result, write); });
          !staged)
        return staged;
    }
    if (command.stats) {
      if (auto staged = outputs.stage(statistics_path(*command.output),
                                      statistics_document(result, command.clusters));
          !staged)
        return staged;
    }
  }
  if (command.report) {
    const std::string html =
        report::render_html_report(cluster_report(result, display_path(command.input)));
    if (auto staged = outputs.stage(*command.report, html); !staged) return staged;
  }
  if (command.buildings) {
    if (auto staged = outputs.stage(*command.buildings, buildings_csv(result)); !staged)
      return staged;
  }
  if (command.save_model) {
    if (result.model.centres.rows() == 0)
      return fail("Failed to save model",
                  Failure("A clustering of fewer than 2 clusters has no centres to save"));
    auto model = model_document(result);
    if (!model) return fail("Failed to save model", std::move(model.error()));
    if (auto staged = outputs.stage(*command.save_model, *model); !staged) return staged;
  }
  return {};
}

}  // namespace

Status run(const ClusterOptions& command) {
  auto input = RunInput::open(command.input);
  if (!input) return std::unexpected(std::move(input.error()));
  const bool csv_output =
      choose_output_form(command.output_format, command.output) == OutputForm::Csv;
  // Checked before the analysis, so that a long run does not end in this failure. The
  // clustered CSV is the input with a rating a row, which means something only when a row
  // is a building.
  if (csv_output && !is_plain_wide(command.reading))
    return fail(command.reading.layout == Layout::Wide
                    ? "The clustered CSV copies the input's rows as comma-separated text from "
                      "its first line: write JSON (-o out.json) with --delimiter, "
                      "--decimal-comma or --skip-lines"
                    : "The clustered CSV copies the input's rows, and a row is a building only "
                      "in the wide layout: write JSON (-o out.json), or write the table with "
                      "'pivot' and cluster that");
  std::error_code error;
  if (csv_output && std::filesystem::is_directory(command.input, error))
    return fail(
        "The clustered CSV copies the rows of one input file, and a directory holds several: "
        "write JSON (-o out.json), or join the files into one first");
  if (csv_output && !input->is_regular())
    return fail(
        "The clustered CSV re-reads the input, which a pipe cannot give twice: write JSON "
        "(-o out.json) or save the input to a file first");
  // In a group of processes only the lead writes; the others wait for its checks and its
  // staging, so that a failure there ends every process and nothing is put in place before
  // every process has finished.
  const bool lead = group::is_lead();
  OutputSet outputs(command.input);
  Status checked;
  if (lead) {
    if (command.output) {
      outputs.add(*command.output, csv_output ? OutputKind::ClusteredCsv : OutputKind::Result);
      if (command.stats) outputs.add(statistics_path(*command.output), OutputKind::Statistics);
    }
    if (command.report) outputs.add(*command.report, OutputKind::Report);
    if (command.buildings) outputs.add(*command.buildings, OutputKind::Buildings);
    if (command.save_model) outputs.add(*command.save_model, OutputKind::Model);
    checked = outputs.check();
  }
  if (auto agreed = group::agree(std::move(checked), "check the outputs"); !agreed) return agreed;

  const AnalysisSettings settings{command.clusters,          command.sort_by,
                                  command.columns,           command.profile,
                                  command.silhouette_sample, command.buildings || command.report};
  // A group of processes divides the buildings among its members when every stage that reads
  // them can sum their rows in turn: the size profile's.
  std::optional<RowDivision> division;
  if (group::size() > 1 && command.profile == Profile::Size)
    division = RowDivision{group::rank(), group::size()};
  auto loaded = load_input(input->stream(), command.reading, division);
  // A read error ends the input early; it is the cause, whatever the loader made of the rest.
  if (auto failure = input->failure())
    return fail("Failed to perform cluster analysis", std::move(*failure));
  if (!loaded) return fail("Failed to perform cluster analysis", loaded.error());
  // Closed before the analysis: a group's processes hold the whole input's bytes until then.
  const std::optional<std::uint64_t> analysed_bytes = input->fingerprint();
  input->close();
  auto result = run_cluster_analysis(std::move(*loaded), settings);
  if (!result) return fail("Failed to perform cluster analysis", result.error());

  Status staged =
      lead ? stage_outputs(command, csv_output, outputs, *result, analysed_bytes) : Status{};
  if (auto agreed = group::agree(std::move(staged), "stage the outputs"); !agreed || !lead)
    return agreed;
  if (!command.output) {
    if (auto written = write_to_stdout(serialize_result(*result)); !written) return written;
  }
  return outputs.commit();
}

}  // namespace tuq::cli
