#include "cli/failure_report.h"

#include <fmt/format.h>

namespace tuq::cli {
namespace {

// Continuation lines of a multi-line message line up under its first line's text.
void append_indented(std::string& out, const std::string& text, std::size_t indent) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find('\n', begin);
    out.append(text, begin, end == std::string::npos ? std::string::npos : end - begin);
    out += '\n';
    if (end == std::string::npos) break;
    out.append(indent, ' ');
    begin = end + 1;
  }
}

}  // namespace

std::string format_failure_report(const Failure& failure) {
  std::string out = "Error: ";
  append_indented(out, failure.message(), 7);
  const std::vector<std::string> causes = failure.causes();
  if (causes.empty()) return out;
  out += "\nCaused by:\n";
  if (causes.size() == 1) {
    out += "    ";
    append_indented(out, causes[0], 4);
    return out;
  }
  for (std::size_t i = 0; i < causes.size(); ++i) {
    const std::string prefix = fmt::format("{:>5}: ", i);
    out += prefix;
    append_indented(out, causes[i], prefix.size());
  }
  return out;
}

}  // namespace tuq::cli
