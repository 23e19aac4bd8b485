#include "cli/failure_report.h"

#include <fmt/format.h>

#include "core/visible_text.h"

namespace tuq::cli {

// Messages embed paths, identifiers and column names from the input; shown by visible_text(),
// each stays on its own line of the report and none can drive the terminal.
std::string format_failure_report(const Failure& failure) {
  std::string out = "Error: " + visible_text(failure.message()) + '\n';
  const std::vector<std::string> causes = failure.causes();
  if (causes.empty()) return out;
  out += "\nCaused by:\n";
  if (causes.size() == 1) return out + "    " + visible_text(causes[0]) + '\n';
  for (std::size_t i = 0; i < causes.size(); ++i)
    out += fmt::format("{:>5}: {}\n", i, visible_text(causes[i]));
  return out;
}

}  // namespace tuq::cli
