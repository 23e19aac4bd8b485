#pragma once
// The compare subcommand: places the buildings of an older and a newer file with one saved
// model and lists, for the buildings in both, where each went and how its figures changed.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/failure.h"
#include "io/read_options.h"

namespace tuq::cli {

struct CompareOptions {
  std::filesystem::path model;
  std::filesystem::path old_input, new_input;
  std::filesystem::path output;                 // the moves table (CSV)
  std::optional<std::filesystem::path> report;  // HTML report with the cross-table
  ReadOptions reading;                          // how both inputs are laid out and read
};

CLI::App* setup_compare(CLI::App& app, std::function<void(CompareOptions)> on_parsed);

// Places both inputs, writes the moves table and prints the cross-table of moves.
[[nodiscard]] Status run(const CompareOptions& options);

}  // namespace tuq::cli
