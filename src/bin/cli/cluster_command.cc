/*
 * Runs the cluster command from input file to written results. The input is probed, opened and
 * analysed, and then the output form decides the path: a clustered CSV, or a serialised document
 * sent to a file or to standard output. Statistics, when asked for, are written after the main
 * output and only when there is an output path. Each step returns early on failure, wrapping the
 * cause in a message that names the step.
 */
#include "bin/cli/cluster_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "analysis/run_cluster_analysis.h"
#include "bin/cli/atomic_file.h"
#include "bin/cli/clustered_csv.h"
#include "bin/cli/output_paths.h"
#include "bin/cli/result_document.h"
#include "bin/cli/statistics_document.h"
#include "lib/log.h"

namespace tuq::cli {
namespace {

constexpr std::size_t kReadBuffer = 8192;

// Checks up front that the input is a readable regular file, so that the OS error (a missing
// file, a directory, no permission) is reported at the open step.
Status check_input_readable(const std::filesystem::path& input) {
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Failure::os_error(errno));
  struct stat st {};
  // Opening a directory read-only succeeds, so its mode is tested to yield EISDIR. The error is
  // stored before close, which may change errno.
  const int err = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
  ::close(fd);
  if (err) return std::unexpected(Failure::os_error(err));
  return {};
}

// Needs command.output to be set, since the statistics path is derived from it; both callers have
// already returned when it is absent.
Status write_statistics_step(const Cluster& command, const AnalysisResult& result) {
  const std::filesystem::path path = statistics_path(*command.output);
  if (auto written = write_statistics(result, path, command.clusters, command.input); !written)
    return fail("Failed to write statistics JSON", written.error());
  log::emit(log::Level::Info, log::kCliTarget, "Statistics written to: {}", display_path(path));
  return {};
}

Status write_to_stdout(const std::string& text) {
  // Output is buffered, so a full disk or closed pipe may show only at the flush. EIO stands in
  // when errno holds no cause.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fputc('\n', stdout) == EOF ||
      std::fflush(stdout) != 0)
    return fail("Failed to write results to standard output", Failure::os_error(errno ? errno : EIO));
  return {};
}

}  // namespace

Status run_cluster_command(const Cluster& command) {
  const std::string input_text = display_path(command.input);
  if (auto readable = check_input_readable(command.input); !readable)
    return fail("Failed to open input file: " + input_text, readable.error());
  std::ifstream input;
  char buffer[kReadBuffer];
  // Set before opening, because a file buffer may ignore the request once the file is open.
  input.rdbuf()->pubsetbuf(buffer, sizeof buffer);
  input.open(command.input, std::ios::binary);
  if (!input) return std::unexpected(Failure::from_errno("Failed to open input file: " + input_text, errno ? errno : EIO));

  auto result = run_cluster_analysis(input, command.clusters, command.sort_by, command.columns);
  if (!result) return fail("Failed to perform cluster analysis", result.error());
  input.close();

  if (choose_output_form(command.output_format, command.output) == OutputForm::Csv) {
    if (!command.output) return fail("CSV format requires --output flag");
    if (auto written = write_clustered_csv(*result, command.input, *command.output); !written)
      return fail("Failed to write clustered CSV", written.error());
    log::emit(log::Level::Info, log::kCliTarget, "Clustered CSV written to: {}",
              display_path(*command.output));
    if (command.stats) return write_statistics_step(command, *result);
    return {};
  }

  // Serialised in full before a destination is touched, so a failure here leaves an existing
  // output file as it was.
  auto document = serialize_result(*result);
  if (!document) return fail("Failed to serialize response", document.error());
  if (!command.output) return write_to_stdout(*document);

  const std::string output_text = display_path(*command.output);
  // A result document never replaces the input: the input is the user's data.
  if (is_same_file(*command.output, command.input))
    return fail("Failed to write output file: " + output_text,
                Failure("Refusing to overwrite the input file"));
  if (auto written = write_file_atomically(*command.output, *document); !written)
    return fail("Failed to write output file: " + output_text, written.error());
  log::emit(log::Level::Info, log::kCliTarget, "Results written to: {}", output_text);
  // If this step fails, the command reports failure although the results file is already in place.
  if (command.stats) return write_statistics_step(command, *result);
  return {};
}

}  // namespace tuq::cli
