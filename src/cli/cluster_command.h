#pragma once
// The cluster subcommand: its options, their declaration on the command line, and its run
// (analysis, output form, writers).

#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "analysis/pipeline.h"
#include "core/failure.h"
#include "io/read_options.h"

namespace tuq::cli {

struct ClusterOptions {
  std::filesystem::path input;
  std::uint64_t clusters = kDefaultClusters;
  std::optional<std::string> sort_by;
  std::optional<std::filesystem::path> output;
  std::optional<std::string> output_format;
  bool stats = false;
  std::optional<std::string> columns;
  Profile profile = Profile::Size;
  std::optional<std::uint64_t> silhouette_sample;
  std::optional<std::filesystem::path> report;      // HTML report of the run
  std::optional<std::filesystem::path> buildings;   // per-building table (CSV)
  std::optional<std::filesystem::path> save_model;  // the model, to place other inputs
  ReadOptions reading;                              // how the input is laid out and read
};

// Declares the subcommand on `app`; once a command line that names it is parsed,
// `on_parsed` receives its options.
CLI::App* setup_cluster(CLI::App& app, std::function<void(ClusterOptions)> on_parsed);

// Runs one analysis and writes its outputs; the failure chain says what went wrong.
[[nodiscard]] Status run(const ClusterOptions& options);

}  // namespace tuq::cli
