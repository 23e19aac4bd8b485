#pragma once
// The sweep subcommand: clusters the same features for a range of k and scores each, to help
// choose the number of clusters.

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

struct SweepOptions {
  std::filesystem::path input;
  std::uint64_t min_clusters = kDefaultMinClusters;
  std::uint64_t max_clusters = kDefaultMaxClusters;
  Profile profile = Profile::Size;
  std::optional<std::string> columns;
  std::optional<std::uint64_t> sample;
  std::optional<std::uint64_t> min_months;  // leave out buildings with fewer months of readings
  std::optional<std::filesystem::path> output;
  std::optional<std::filesystem::path> report;  // HTML report of the sweep
  ReadOptions reading;                          // how the input is laid out and read
};

// Declares the subcommand on `app`; once a command line that names it is parsed,
// `on_parsed` receives its options.
CLI::App* setup_sweep(CLI::App& app, std::function<void(SweepOptions)> on_parsed);

// Runs the sweep, prints its table on standard output and writes the JSON document to
// --output when given.
[[nodiscard]] Status run(const SweepOptions& options);

}  // namespace tuq::cli
