#pragma once
// The assign subcommand: places the buildings of another file in the clusters of a saved model
// without clustering again, with the outputs of the cluster subcommand.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cli/clustering_outputs.h"
#include "core/failure.h"
#include "io/read_options.h"

namespace tuq::cli {

struct AssignOptions {
  std::filesystem::path input;
  std::filesystem::path model;
  ClusteringOutputs outputs;
  ReadOptions reading;  // how the input is laid out and read
};

// Declares the subcommand on `app`; once a command line that names it is parsed,
// `on_parsed` receives its options.
CLI::App* setup_assign(CLI::App& app, std::function<void(AssignOptions)> on_parsed);

// Reads the model, places the input's buildings and writes the outputs.
[[nodiscard]] Status run(const AssignOptions& options);

}  // namespace tuq::cli
