// tuq_cli: groups buildings by their energy-consumption profile.

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <variant>

#include "cli/command_line.h"
#include "cli/console_log.h"
#include "cli/failure_report.h"
#include "core/progress.h"

namespace {

// The only place that chooses exit statuses.
constexpr int kSuccess = 0;
constexpr int kRunFailure = 1;
constexpr int kUsageError = 2;

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int report_failure(const tuq::Failure& failure) {
  std::fflush(stdout);
  print(stderr, tuq::cli::format_failure_report(failure));
  return kRunFailure;
}

int run(int argc, char** argv) {
  tuq::cli::init_logging();
  tuq::progress().enable_if_terminal();
  auto parsed = tuq::cli::parse_command_line(argc, argv);
  if (auto* stop = std::get_if<tuq::cli::ParseStop>(&parsed)) {
    const bool help = stop->kind == tuq::cli::ParseStop::Kind::Help;
    print(help ? stdout : stderr, stop->text);
    return help ? kSuccess : kUsageError;
  }
  const tuq::Status ran = std::visit([](const auto& options) { return tuq::cli::run(options); },
                                     std::get<tuq::cli::Command>(parsed));
  if (!ran) return report_failure(ran.error());
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever escapes a run (an allocation failure above all) still ends in the failure report.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return report_failure(tuq::Failure("Out of memory"));
  } catch (const std::exception& e) {
    return report_failure(tuq::Failure("Unexpected internal error", tuq::Failure(e.what())));
  } catch (...) {
    return report_failure(tuq::Failure("Unexpected internal error"));
  }
}
