/*
 * Writes text to standard output and flushes it at once, so a failed buffered write is reported to
 * the caller.
 */
#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>

namespace tuq::cli {

Status print_to_stdout(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return fail("Failed to write results to standard output",
                Failure::os_error(errno ? errno : EIO));
  return {};
}

}  // namespace tuq::cli
