#pragma once
// The frame every run of one input takes, whatever the subcommand: open the input, check the
// outputs, read the table (each process of a group its share), the subcommand's own work, stage
// the outputs, put them in place. A subcommand fills a RunFrame with what is its own.
//
// In a group of processes only the lead checks, stages and writes; every process meets the
// others at the same points in the same order (the outputs checked, the input read, the work,
// the outputs staged), so that a failure on any of them ends all of them before anything is
// put in place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cli/output_set.h"
#include "cli/run_input.h"
#include "core/failure.h"
#include "io/input_layout.h"

namespace tuq::cli {

struct RunFrame {
  std::filesystem::path input;
  ReadOptions reading;
  // Says what failed when the input cannot be read or loaded, or the work fails:
  // "Failed to perform cluster analysis".
  std::string failure;
  // The group divides the buildings among its processes, which only work whose every stage
  // sums the rows in turn may do; otherwise every process reads every building.
  bool divide_rows = false;
  // The input is one file that this process reads alone (never a directory of files).
  bool one_file = false;

  // Refuses the run for what the input is, before the outputs are checked. Optional.
  std::function<Status(const RunInput& input)> check_input;
  // Registers every output with the set (on the lead).
  std::function<void(OutputSet& set)> declare_outputs;
  // The subcommand's own work on the table, on every process; its failure is wrapped in
  // `failure`. Keeps what it makes for the steps below.
  std::function<Status(LoadedBuildings loaded)> work;
  // Stages every output (on the lead); `input_fingerprint` is the hash of the bytes read.
  std::function<Status(OutputSet& set, std::optional<std::uint64_t> input_fingerprint)> stage;
  // What the lead prints or logs once every process has staged, before the outputs are put in
  // place. Optional.
  std::function<Status()> announce;
};

// Runs the frame; the failure chain says which step failed and why.
[[nodiscard]] Status run_frame(const RunFrame& frame);

}  // namespace tuq::cli
