#include "cli/console_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "core/process_group.h"
#include "core/utf8.h"
#include "core/visible_text.h"

namespace tuq::cli {
namespace {

constexpr std::string_view kDefaultFilter = "tuq_api=info";

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// False for a text that is not a level name; `level` stays empty for "off".
bool parse_level(std::string_view text, std::optional<log::Level>& level) {
  static constexpr std::pair<std::string_view, log::Level> kLevels[] = {
      {"trace", log::Level::Trace}, {"debug", log::Level::Debug}, {"info", log::Level::Info},
      {"warn", log::Level::Warn},   {"error", log::Level::Error},
  };
  for (const auto& [name, value] : kLevels) {
    if (equals_ignoring_case(text, name)) {
      level = value;
      return true;
    }
  }
  level.reset();
  return equals_ignoring_case(text, "off");
}

std::string_view level_name(log::Level level) {
  switch (level) {
    case log::Level::Trace:
      return "TRACE";
    case log::Level::Debug:
      return "DEBUG";
    case log::Level::Info:
      return " INFO";
    case log::Level::Warn:
      return " WARN";
    case log::Level::Error:
      return "ERROR";
  }
  return "?????";
}

std::string_view level_colour(log::Level level) {
  switch (level) {
    case log::Level::Trace:
      return "\x1b[35m";
    case log::Level::Debug:
      return "\x1b[34m";
    case log::Level::Info:
      return "\x1b[32m";
    case log::Level::Warn:
      return "\x1b[33m";
    case log::Level::Error:
      return "\x1b[31m";
  }
  return "";
}

std::string utc_timestamp(std::int64_t unix_micros) {
  using namespace std::chrono;
  const sys_time<microseconds> when{microseconds(unix_micros)};
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss<microseconds> time{when - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

class ConsoleSink final : public log::Sink {
 public:
  ConsoleSink(std::vector<LogDirective> filter, bool colour, bool lead)
      : filter_(std::move(filter)), colour_(colour), lead_(lead) {}

  // The other processes of a group run the same stages as the lead: their lines would repeat
  // its lines, except those at debug level and below, which tell what each process did.
  bool enabled(log::Level level, std::string_view target) const override {
    return (lead_ || level <= log::Level::Debug) && filter_admits(filter_, level, target);
  }

  void write(log::Level level, std::string_view target, std::string_view message) override {
    try {
      const auto now =
          std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
      const std::string line =
          format_log_line(now.time_since_epoch().count(), level, target, message, colour_);
      // One fwrite per line keeps lines whole across threads; the flush keeps every log line
      // ahead of whatever the program prints on standard output next.
      const std::lock_guard lock(mutex_);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    } catch (...) {
      // A line that cannot be formatted or written is dropped; logging never ends the run.
    }
  }

 private:
  std::vector<LogDirective> filter_;
  bool colour_;
  bool lead_;
  std::mutex mutex_;
};

}  // namespace

std::optional<std::vector<LogDirective>> parse_log_filter(std::string_view value) {
  std::vector<LogDirective> directives;
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view piece = value.substr(0, comma);
    if (!piece.empty()) {
      const std::size_t equals = piece.find('=');
      LogDirective directive;
      std::string_view level_text = piece;
      if (equals != std::string_view::npos) {
        const std::string_view target = piece.substr(0, equals);
        if (target.empty()) return std::nullopt;
        directive.target = std::string(target);
        level_text = piece.substr(equals + 1);
      }
      if (!parse_level(level_text, directive.level)) return std::nullopt;
      directives.push_back(std::move(directive));
    }
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return directives;
}

bool filter_admits(const std::vector<LogDirective>& filter, log::Level level,
                   std::string_view target) {
  const LogDirective* chosen = nullptr;
  std::size_t chosen_length = 0;
  for (const LogDirective& directive : filter) {
    const std::size_t length = directive.target ? directive.target->size() : 0;
    if (directive.target && !target.starts_with(*directive.target)) continue;
    // ">=" lets a later directive of the same length override an earlier one.
    if (chosen == nullptr || length >= chosen_length) {
      chosen = &directive;
      chosen_length = length;
    }
  }
  return chosen != nullptr && chosen->level.has_value() && level >= *chosen->level;
}

std::string format_log_line(std::int64_t unix_micros, log::Level level, std::string_view target,
                            std::string_view message, bool colour) {
  const std::string timestamp = utc_timestamp(unix_micros);
  // Messages embed identifiers and column names from the input: written out, their controls
  // can neither start a line of their own nor reach the terminal. The line's own colours and
  // its line feed are added after.
  const std::string text = visible_text(message);
  if (!colour) {
    return fmt::format("{} {} {}: {}\n", timestamp, level_name(level), target, text);
  }
  return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}\x1b[0m\x1b[2m:\x1b[0m {}\n", timestamp,
                     level_colour(level), level_name(level), target, text);
}

void init_logging() {
  std::optional<std::vector<LogDirective>> filter;
  if (const char* value = std::getenv("TUQ_LOG"); value != nullptr && is_valid_utf8(value)) {
    filter = parse_log_filter(value);
  }
  if (!filter) filter = parse_log_filter(kDefaultFilter);
  const char* no_colour = std::getenv("NO_COLOR");
  const bool colour = no_colour == nullptr || *no_colour == '\0';
  log::install(std::make_shared<ConsoleSink>(std::move(*filter), colour, group::is_lead()));
}

}  // namespace tuq::cli
