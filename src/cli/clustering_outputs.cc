/*
 * Carries a clustering run's outputs from command-line options to staged contents. add and then
 * add_files declare the options, and the parser fills the shared Raw behind them. After parsing,
 * finish turns Raw into a ClusteringOutputs, in which an unset optional means the output was not
 * asked for. declare_outputs registers the paths with an OutputSet, stage_outputs builds each
 * document and stages it under the same path, and print_unwritten_result covers a run without an
 * output path.
 */
#include "cli/clustering_outputs.h"

#include <utility>

#include "cli/buildings_csv.h"
#include "cli/centres_csv.h"
#include "cli/cluster_labels.h"
#include "cli/clustered_csv.h"
#include "cli/coverage_csv.h"
#include "cli/file_options.h"
#include "cli/model_document.h"
#include "cli/option_checks.h"
#include "cli/result_document.h"
#include "cli/run_report.h"
#include "cli/standard_output.h"
#include "cli/statistics_document.h"
#include "report/html_report.h"

namespace tuq::cli {

// The option values as the parser fills them, and the options, to tell which were given.
struct ClusteringOutputOptions::Raw {
  // The parser writes into these through references taken when the options are declared, so Raw
  // must stay at one address until parsing ends.
  std::string output, output_format, report, buildings, save_model, centres, coverage, metadata;
  bool stats = false;
  // Each pointer stays null until its option is declared; finish reads null as not given.
  CLI::Option* output_option = nullptr;
  CLI::Option* output_format_option = nullptr;
  CLI::Option* report_option = nullptr;
  CLI::Option* buildings_option = nullptr;
  CLI::Option* centres_option = nullptr;
  CLI::Option* coverage_option = nullptr;
  CLI::Option* save_model_option = nullptr;
  CLI::Option* metadata_option = nullptr;
};

std::shared_ptr<ClusteringOutputOptions> ClusteringOutputOptions::add(CLI::App& sub,
                                                                      Clustering command) {
  // The caller must hold the returned group until parsing is over, since it owns the Raw that the
  // options write to.
  auto group = std::make_shared<ClusteringOutputOptions>();
  group->command_ = command;
  group->raw_ = std::make_shared<Raw>();
  Raw& raw = *group->raw_;
  raw.output_option = sub.add_option("-o,--output", raw.output, "Output file path (CSV or JSON)")
                          ->type_name("OUTPUT")
                          ->check(non_empty());
  raw.output_format_option =
      sub.add_option(
             "--output-format", raw.output_format,
             "Output format (csv, json). Auto-detected from file extension if not specified")
          ->type_name("OUTPUT_FORMAT")
          ->check(utf8_text());
  // A value that contradicts the flag, such as --stats=false, is rejected, so giving the flag can
  // only turn statistics on.
  sub.add_flag("--stats", raw.stats, "Generate and save JSON statistics file")
      ->disable_flag_override();
  return group;
}

// Needs the raw_ and command_ that add has set. Each lambda declares one group of options, so that
// a command can pick its groups and their order.
void ClusteringOutputOptions::add_files(CLI::App& sub) {
  Raw& raw = *raw_;
  const auto add_report = [&] {
    raw.report_option = add_report_option(sub, raw.report, "of the run (charts of the clusters)");
  };
  const auto add_buildings = [&] {
    raw.buildings_option =
        sub.add_option("--buildings", raw.buildings,
                       "Also write one row per building (rating, annual kWh, winter/summer "
                       "ratio, peak month, silhouette, distances to its own and the next "
                       "centre, filled months) to this CSV file")
            ->type_name("FILE.csv")
            ->check(non_empty());
    raw.coverage_option =
        sub.add_option("--coverage", raw.coverage,
                       "Also write how much of the year each building's readings cover to this "
                       "CSV file: the months with readings, the annual kWh and whether it sums "
                       "all twelve, and a month far below the building's others")
            ->type_name("FILE.csv")
            ->check(non_empty());
    // Declared together with --buildings because its columns are joined to that table, though the
    // report alone is enough to use it.
    raw.metadata_option =
        sub.add_option("--metadata", raw.metadata,
                       "Join what is known of each building (type, floor area) to the "
                       "per-building table and the report: a CSV file whose first column is the "
                       "building id and whose other columns are its attributes")
            ->type_name("FILE.csv")
            ->check(non_empty());
  };
  const auto add_centres = [&] {
    raw.centres_option =
        sub.add_option("--centres", raw.centres,
                       "Also write the cluster centres to this CSV file: per cluster its label, "
                       "size, representative building (the member nearest its centre) and the "
                       "centre's value of every clustered feature")
            ->type_name("FILE.csv")
            ->check(non_empty());
  };
  // The order of the calls is the order of the options in the help. Assign declares no
  // --save-model, so its pointer stays null and finish leaves save_model unset.
  switch (command_) {
    case Clustering::Cluster:
      add_report();
      add_buildings();
      add_centres();
      raw.save_model_option =
          sub.add_option("--save-model", raw.save_model,
                         "Also save the clustering as a model to this JSON file, to place the "
                         "buildings of other files with 'assign' and 'compare'")
              ->type_name("MODEL.json")
              ->check(non_empty());
      break;
    case Clustering::Assign:
      add_buildings();
      add_centres();
      add_report();
      break;
  }
}

// Call this only after parsing, because it goes by how often each option occurred. Combinations
// that cannot work are thrown as CLI11 validation errors.
ClusteringOutputs ClusteringOutputOptions::finish() const {
  const Raw& raw = *raw_;
  // Tests the option, not its string, so an option left out is never mistaken for one with an
  // empty value. The null test must come first, as a command may not declare the option.
  const auto given = [](const CLI::Option* option) { return option != nullptr && *option; };
  ClusteringOutputs outputs;
  if (given(raw.output_option)) outputs.output = raw.output;
  if (given(raw.output_format_option)) outputs.output_format = raw.output_format;
  // A usage error, found before any input is read.
  if (!outputs.output && outputs.form() == OutputForm::Csv)
    throw CLI::ValidationError("CSV format requires --output flag");
  // Has an effect only with an output path, since the statistics file's path is derived from it.
  outputs.stats = raw.stats;
  if (given(raw.report_option)) outputs.report = raw.report;
  if (given(raw.buildings_option)) outputs.buildings = raw.buildings;
  if (given(raw.save_model_option)) outputs.save_model = raw.save_model;
  if (given(raw.centres_option)) outputs.centres = raw.centres;
  if (given(raw.coverage_option)) outputs.coverage = raw.coverage;
  if (given(raw.metadata_option)) {
    // Looks at fields assigned above, so it must stay below them. --coverage or --centres alone
    // does not satisfy it, as neither of those tables takes the metadata.
    if (!outputs.buildings && !outputs.report)
      throw CLI::ValidationError("--metadata",
                                 "is joined to the per-building outputs: give --buildings or "
                                 "--report too");
    outputs.metadata = raw.metadata;
  }
  return outputs;
}

// The conditions here mirror those in stage_outputs, statistics nested under the output path
// included. A new output needs its entry in both functions, with the same path.
void declare_outputs(const ClusteringOutputs& outputs, OutputSet& set) {
  if (outputs.output) {
    set.add(*outputs.output,
            outputs.form() == OutputForm::Csv ? kClusteredCsvOutput : kResultOutput);
    if (outputs.stats) set.add(statistics_path(*outputs.output), kStatisticsOutput);
  }
  if (outputs.report) set.add(*outputs.report, kReportOutput);
  if (outputs.buildings) set.add(*outputs.buildings, kBuildingsOutput);
  if (outputs.save_model) set.add(*outputs.save_model, kModelOutput);
  if (outputs.centres) set.add(*outputs.centres, kCentresOutput);
  if (outputs.coverage) set.add(*outputs.coverage, kCoverageOutput);
  // The metadata file is only read, so it is registered as an input and gets no output kind.
  if (outputs.metadata) set.add_input(*outputs.metadata);
}

// Callers have three outcomes to tell apart: a failure, success with an empty optional when no
// metadata was asked for, and success with the table.
Result<std::optional<BuildingMetadata>> read_metadata(const ClusteringOutputs& outputs) {
  if (!outputs.metadata) return std::optional<BuildingMetadata>();
  auto metadata = BuildingMetadata::read(*outputs.metadata);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  return std::optional<BuildingMetadata>(std::move(*metadata));
}

namespace {

// Adds the attributes of the metadata to the report's listings of buildings.
void add_attributes(report::ReportInput& page, const BuildingMetadata& metadata) {
  // Sets the column names for the page; every fit below then gets its values in the same column
  // order.
  page.attribute_names = metadata.columns();
  const auto add = [&](report::BuildingFit& fit) {
    if (const auto attributes = metadata.of(fit.id))
      fit.attributes.assign(attributes->begin(), attributes->end());
    else
      fit.attributes.assign(metadata.columns().size(), std::string());
  };
  // The page holds separate fits for the odd buildings and for each cluster's members, so both
  // lists are walked.
  for (report::BuildingFit& fit : page.odd_buildings) add(fit);
  for (report::ClusterReport& cluster : page.clusters_detail)
    for (report::BuildingFit& fit : cluster.members) add(fit);
}

}  // namespace

// Stages the outputs one after another and returns at the first failure, leaving those after it
// unstaged. When run.metadata is set, outputs.metadata must be set too, because its path is
// dereferenced for the warning. run.labels may be null.
Status stage_outputs(const ClusteringOutputs& outputs, OutputSet& set, const AnalysisResult& result,
                     const ClusteringRun& run) {
  if (outputs.output) {
    if (outputs.form() == OutputForm::Csv) {
      // This form reads run.input again, so the file must still be in place. If it changed since
      // the analysis, the run ends here, before anything is staged.
      auto csv = clustered_csv(result, run.input, run.input_fingerprint);
      if (!csv) return fail("Failed to write clustered CSV", csv.error());
      if (auto staged = set.stage(*outputs.output, *csv); !staged) return staged;
    } else {
      // The result document goes through a writer callback, whereas the CSV above is first built
      // as one string.
      if (auto staged = set.stage(
              *outputs.output,
              [&](const OutputSet::TextWriter& write) { return write_result(result, write); });
          !staged)
        return staged;
    }
    if (outputs.stats) {
      if (auto staged = set.stage(statistics_path(*outputs.output),
                                  statistics_document(result, run.requested_clusters));
          !staged)
        return staged;
    }
  }
  if (outputs.report) {
    // Labels and attributes are applied to the finished page, so both steps must come before it is
    // rendered. The command name is replaced only for Assign; otherwise the one from
    // cluster_report stands.
    report::ReportInput page = cluster_report(result, display_path(run.input));
    if (run.command == Clustering::Assign) page.command = "assign";
    if (run.labels != nullptr) apply_labels(page, *run.labels);
    if (run.metadata != nullptr) add_attributes(page, *run.metadata);
    if (auto staged = set.stage(*outputs.report, report::render_html_report(page)); !staged)
      return staged;
  }
  // Stands outside the report and buildings branches so that the match is reported once, even when
  // both outputs use the metadata. It does not stop the staging.
  if (run.metadata != nullptr) {
    std::vector<std::string_view> ids;
    // The ids are taken from the rated buildings, so the match covers what the analysis kept, not
    // every row of the input.
    ids.reserve(result.rated_buildings.size());
    for (const RatedBuilding& building : result.rated_buildings)
      ids.push_back(building.building_id);
    warn_unmatched(match_metadata(*run.metadata, ids), *outputs.metadata);
  }
  if (outputs.buildings) {
    if (auto staged = set.stage(*outputs.buildings, buildings_csv(result, run.metadata)); !staged)
      return staged;
  }
  if (outputs.coverage) {
    if (auto staged = set.stage(*outputs.coverage, coverage_csv(result)); !staged) return staged;
  }
  if (outputs.centres) {
    // Reuses the run's labels when there are some, so that this table and the report name a
    // cluster alike; otherwise they are worked out from the result.
    auto table =
        centres_csv(result, run.labels != nullptr ? *run.labels
                                                  : cluster_labels(result.summary, result.details));
    if (!table) return fail("Failed to write the centres", std::move(table.error()));
    if (auto staged = set.stage(*outputs.centres, *table); !staged) return staged;
  }
  if (outputs.save_model) {
    // Tested before the document is built, so that the failure names the cause. Outputs handled
    // above have already been staged by then, yet the call as a whole fails.
    if (result.model.centres.rows() == 0)
      return fail("Failed to save model",
                  Failure("A clustering of fewer than 2 clusters has no centres to save"));
    auto model = model_document(result);
    if (!model) return fail("Failed to save model", std::move(model.error()));
    if (auto staged = set.stage(*outputs.save_model, *model); !staged) return staged;
  }
  return {};
}

// Complements the first branch of stage_outputs: the result goes either to the output path or to
// standard output. finish refuses CSV without a path, so options that passed it print the result
// document here.
Status print_unwritten_result(const ClusteringOutputs& outputs, const AnalysisResult& result) {
  if (outputs.output) return {};
  // The line end is a separate print, skipped when the document itself could not be printed.
  if (auto printed = print_to_stdout(serialize_result(result)); !printed) return printed;
  return print_to_stdout("\n");
}

}  // namespace tuq::cli
