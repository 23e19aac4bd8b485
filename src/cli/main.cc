// tuq_cli: groups buildings by their energy-consumption profile.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <variant>

#include "analysis/team_size.h"
#include "cli/command_line.h"
#include "cli/console_log.h"
#include "cli/failure_report.h"
#include "cli/idle_threads.h"
#include "core/log.h"
#include "core/process_group.h"
#include "core/progress.h"

namespace {

// The only place that chooses exit statuses.
constexpr int kSuccess = 0;
constexpr int kRunFailure = 1;
constexpr int kUsageError = 2;

// Only the lead of a group of processes prints: the others ran the same command.
void print(std::FILE* stream, const std::string& text) {
  if (!tuq::group::is_lead()) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int report_failure(const tuq::Failure& failure) {
  std::fflush(stdout);
  print(stderr, tuq::cli::format_failure_report(failure));
  return kRunFailure;
}

// A descriptor among 0-2 that a parent left closed would be the next file opened, and the
// writes meant for standard output would land inside an output file; /dev/null takes its place.
void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // Opened as the lowest free descriptor, which is `fd`; anything else cannot be trusted.
    if (opened != fd) std::_Exit(kRunFailure);
  }
}

// Whatever escapes a run of a group leaves the other processes waiting in a collective: the
// process that caught it says why, and the whole group ends with a failure.
int report_unexpected(const tuq::Failure& failure) {
  if (tuq::group::size() == 1) return report_failure(failure);
  std::fflush(stdout);
  const std::string text = tuq::cli::format_failure_report(failure);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  tuq::group::abort_all(kRunFailure);
  return kRunFailure;
}

int run(int argc, char** argv) {
  tuq::cli::init_logging();
  if (const auto cap = tuq::cap_team_size())
    tuq::log::warn("OMP_NUM_THREADS asks for {} threads; using {} ({} per CPU, {} CPUs)",
                   cap->asked, cap->used, tuq::kMaxThreadsPerCpu, cap->cpus);
  if (tuq::group::is_lead()) tuq::progress().enable_if_terminal();
  auto parsed = tuq::cli::parse_command_line(argc, argv);
  if (auto* stop = std::get_if<tuq::cli::ParseStop>(&parsed)) {
    const bool help = stop->kind == tuq::cli::ParseStop::Kind::Help;
    print(help ? stdout : stderr, stop->text);
    return help ? kSuccess : kUsageError;
  }
  const auto& command = std::get<tuq::cli::Command>(parsed);
  // Placing buildings with a saved model is quick work on one machine.
  if (tuq::group::size() > 1 && (std::holds_alternative<tuq::cli::AssignOptions>(command) ||
                                 std::holds_alternative<tuq::cli::CompareOptions>(command)))
    return report_failure(
        tuq::Failure("'assign' and 'compare' run in one process: start them without mpirun"));
  const tuq::Status ran =
      std::visit([](const auto& options) { return tuq::cli::run(options); }, command);
  if (!ran) return report_failure(ran.error());
  return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  open_standard_descriptors();
  tuq::cli::forget_own_wait_policy();
  const tuq::group::Membership membership(argc, argv);
  // Whatever escapes a run (an allocation failure above all) still ends in the failure report.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return report_unexpected(tuq::Failure("Out of memory"));
  } catch (const std::exception& e) {
    return report_unexpected(tuq::Failure("Unexpected internal error", tuq::Failure(e.what())));
  } catch (...) {
    return report_unexpected(tuq::Failure("Unexpected internal error"));
  }
}
