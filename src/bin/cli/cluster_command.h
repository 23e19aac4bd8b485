#pragma once
// The run driver of the cluster command: analysis, output form, writers.

#include "bin/cli/cli_options.h"
#include "lib/failure.h"

namespace tuq::cli {

// Runs one analysis and writes its outputs; the failure chain says what went wrong.
[[nodiscard]] Status run_cluster_command(const Cluster& command);

}  // namespace tuq::cli
