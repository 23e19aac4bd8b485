#pragma once
// The pivot subcommand: writes the table of buildings that the analysis would use on meter
// readings, one building a row, as a CSV that the wide layout reads back.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>

#include "core/failure.h"
#include "io/building_loader.h"
#include "io/read_options.h"

namespace tuq::cli {

struct PivotOptions {
  std::filesystem::path input;
  ReadOptions reading;  // period: months or hours of the day
  std::filesystem::path output;
};

// Declares the subcommand on `app`; once a command line that names it is parsed,
// `on_parsed` receives its options.
CLI::App* setup_pivot(CLI::App& app, std::function<void(PivotOptions)> on_parsed);

// The table as CSV: "building_id", then the value columns; numbers in their shortest text that
// reads back to the same value, a missing value as an empty cell; an identifier that would start
// a spreadsheet formula behind a single quote (guard_formula()), which the wide reader removes.
std::string pivot_csv(const LoadedBuildings& loaded);

// Reads the readings and writes the table to the output file.
[[nodiscard]] Status run(const PivotOptions& options);

}  // namespace tuq::cli
