// tuq_cli: groups buildings by their energy-consumption profile.

#include <cstdio>
#include <string>
#include <variant>

#include "bin/cli/cli_options.h"
#include "bin/cli/cluster_command.h"
#include "bin/cli/console_log.h"
#include "bin/cli/failure_report.h"

namespace {
// The only place that chooses exit statuses.
constexpr int kSuccess = 0;
constexpr int kRunFailure = 1;

// Writes by length rather than up to a terminator, and flushes so that the text has left the
// buffer before the next step.
void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}
}  // namespace

int main(int argc, char** argv) {
  tuq::cli::init_logging();
  auto parsed = tuq::cli::parse_command_line(argc, argv);
  // Handled first because std::get below throws unless the variant holds a Cluster.
  if (auto* exit = std::get_if<tuq::cli::ParseExit>(&parsed)) {
    print(exit->to_stdout ? stdout : stderr, exit->text);
    return exit->exit_code;
  }
  if (auto ran = tuq::cli::run_cluster_command(std::get<tuq::cli::Cluster>(parsed)); !ran) {
    // Where both streams share one destination, this keeps the report after output already
    // buffered.
    std::fflush(stdout);
    print(stderr, tuq::cli::format_failure_report(ran.error()));
    return kRunFailure;
  }
  return kSuccess;
}
