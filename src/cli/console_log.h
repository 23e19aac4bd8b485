#pragma once
// Console logging: filter from TUQ_LOG, colour unless NO_COLOR, one whole line per event on
// standard output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace tuq::cli {

struct LogDirective {
  std::optional<std::string> target;  // none: applies to every target
  std::optional<log::Level> level;    // none: "off"
};

// Parses a filter value; nullopt when any piece is invalid. "" gives an empty filter.
std::optional<std::vector<LogDirective>> parse_log_filter(std::string_view value);

// Longest matching target prefix wins; no matching directive -> not admitted.
bool filter_admits(const std::vector<LogDirective>& filter, log::Level level,
                   std::string_view target);

// "2025-03-14T09:26:53.589793Z  INFO tuq_api: message\n" (with ANSI colours when `colour`);
// the message shown by visible_text(), so that the line is always one line.
std::string format_log_line(std::int64_t unix_micros, log::Level level, std::string_view target,
                            std::string_view message, bool colour);

// Reads TUQ_LOG and NO_COLOR and installs the console sink for the process.
void init_logging();

}  // namespace tuq::cli
