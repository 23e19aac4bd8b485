#pragma once
// The command line: the subcommands, help and usage errors.

#include <string>
#include <variant>

#include "cli/assign_command.h"
#include "cli/cluster_command.h"
#include "cli/compare_command.h"
#include "cli/pivot_command.h"
#include "cli/sweep_command.h"

namespace tuq::cli {

// A parsed subcommand, ready to run.
using Command =
    std::variant<ClusterOptions, SweepOptions, PivotOptions, AssignOptions, CompareOptions>;

// Parsing stopped without a command to run: `text` is help or the version the user asked for
// (standard output) or a usage error (standard error).
struct ParseStop {
  enum class Kind { Help, UsageError };
  Kind kind;
  std::string text;
};

// Parses argv into a command, or into what to print when there is none to run. Never throws.
std::variant<Command, ParseStop> parse_command_line(int argc, const char* const* argv);

}  // namespace tuq::cli
