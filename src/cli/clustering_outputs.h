#pragma once
// The outputs of a clustering, which cluster and assign both write: their paths, their options
// (declared once, one help text each), their place in the run's output set, their staging.
// A new output of a clustering is added here and in its document only.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "analysis/analysis_result.h"
#include "cli/output_paths.h"
#include "cli/output_set.h"
#include "core/failure.h"
#include "io/building_metadata.h"

namespace tuq::cli {

// The subcommand that writes the outputs: assign offers no model to save, and its report names
// the clusters by the labels of the model it read.
enum class Clustering { Cluster, Assign };

struct ClusteringOutputs {
  std::optional<std::filesystem::path> output;  // result document or clustered CSV; none: stdout
  std::optional<std::string> output_format;
  bool stats = false;                               // statistics document beside `output`
  std::optional<std::filesystem::path> report;      // HTML report of the run
  std::optional<std::filesystem::path> buildings;   // per-building table (CSV)
  std::optional<std::filesystem::path> save_model;  // the model, to place other inputs
  std::optional<std::filesystem::path> centres;     // the centres as a table (CSV)
  std::optional<std::filesystem::path> coverage;    // months with readings a building (CSV)
  // Attributes of the buildings (type, floor area) for the per-building outputs.
  std::optional<std::filesystem::path> metadata;

  OutputForm form() const { return choose_output_form(output_format, output); }
  // Whether an output needs every building's figures, which the analysis then keeps.
  // (The centres' representatives are the members nearest their centres.)
  bool needs_building_figures() const { return buildings || report || centres || coverage; }
};

// Their kinds in the run's output set (the report's is kReportOutput).
inline constexpr OutputKind kResultOutput{.written = "Results written to: ",
                                          .failed = "Failed to write output file: ",
                                          .context = "",
                                          .copies_input = false};
inline constexpr OutputKind kClusteredCsvOutput{.written = "Clustered CSV written to: ",
                                                .failed = "Failed to create output file: ",
                                                .context = "Failed to write clustered CSV",
                                                .copies_input = true};
inline constexpr OutputKind kStatisticsOutput{.written = "Statistics written to: ",
                                              .failed = "Failed to write statistics file: ",
                                              .context = "Failed to write statistics JSON",
                                              .copies_input = false};
inline constexpr OutputKind kBuildingsOutput{.written = "Per-building table written to: ",
                                             .failed = "Failed to write the per-building table: ",
                                             .context = "",
                                             .copies_input = false};
inline constexpr OutputKind kCentresOutput{.written = "Centres written to: ",
                                           .failed = "Failed to write the centres: ",
                                           .context = "",
                                           .copies_input = false};
inline constexpr OutputKind kCoverageOutput{.written = "Coverage table written to: ",
                                            .failed = "Failed to write the coverage table: ",
                                            .context = "",
                                            .copies_input = false};
inline constexpr OutputKind kModelOutput{.written = "Model written to: ",
                                         .failed = "Failed to write model: ",
                                         .context = "",
                                         .copies_input = false};

// What the documents take from the run besides its result.
struct ClusteringRun {
  Clustering command = Clustering::Cluster;
  std::filesystem::path input;
  std::optional<std::uint64_t> input_fingerprint;  // of the bytes analysed (clustered CSV)
  std::uint64_t requested_clusters = 0;            // as the statistics document states it
  const std::map<std::uint64_t, std::string>* labels = nullptr;  // a saved model's, by rating
  const BuildingMetadata* metadata = nullptr;  // read_metadata()'s, joined to the buildings
};

// The metadata file of the outputs, read before the run so that a bad one fails it early; none
// without --metadata.
[[nodiscard]] Result<std::optional<BuildingMetadata>> read_metadata(
    const ClusteringOutputs& outputs);

class ClusteringOutputOptions {
 public:
  // Declares -o, --output-format and --stats on `sub`.
  static std::shared_ptr<ClusteringOutputOptions> add(CLI::App& sub, Clustering command);
  // Declares the further files the subcommand writes, in the order of its help.
  void add_files(CLI::App& sub);
  // The options as given; throws CLI::ValidationError (a usage error) for a CSV form with no
  // file to write it to. To be called from the subcommand's callback.
  ClusteringOutputs finish() const;

 private:
  struct Raw;
  Clustering command_ = Clustering::Cluster;
  std::shared_ptr<Raw> raw_;
};

// Registers every output with the run's set, the one the others describe first.
void declare_outputs(const ClusteringOutputs& outputs, OutputSet& set);

// Writes every output into the set's staging; the failure names the output.
[[nodiscard]] Status stage_outputs(const ClusteringOutputs& outputs, OutputSet& set,
                                   const AnalysisResult& result, const ClusteringRun& run);

// The result document on standard output when no -o names a file for it.
[[nodiscard]] Status print_unwritten_result(const ClusteringOutputs& outputs,
                                            const AnalysisResult& result);

}  // namespace tuq::cli
