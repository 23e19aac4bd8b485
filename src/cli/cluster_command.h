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
#include "cli/clustering_outputs.h"
#include "core/failure.h"
#include "io/read_options.h"

namespace tuq::cli {

struct ClusterOptions {
  std::filesystem::path input;
  std::uint64_t clusters = kDefaultClusters;
  std::optional<std::string> sort_by;
  std::optional<std::string> columns;
  Profile profile = Profile::Size;
  std::optional<std::uint64_t> silhouette_sample;
  std::optional<std::uint64_t> min_months;  // leave out buildings with fewer months of readings
  ClusteringOutputs outputs;
  ReadOptions reading;  // how the input is laid out and read
};

// Declares the subcommand on `app`; once a command line that names it is parsed,
// `on_parsed` receives its options.
CLI::App* setup_cluster(CLI::App& app, std::function<void(ClusterOptions)> on_parsed);

// Runs one analysis and writes its outputs; the failure chain says what went wrong.
[[nodiscard]] Status run(const ClusterOptions& options);

}  // namespace tuq::cli
