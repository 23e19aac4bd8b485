/*
 * Follows a log event through the console logger: text turned into filter directives, the
 * directives admitting or dropping an event, the event laid out as one line, and init_logging
 * joining these steps. The parsing, admission and layout tests compare plain return values, with
 * the time passed in as a number, so they need no clock or environment. The tests at the end do
 * change process-wide state, the environment variables and the log sink, so they run in a fixture
 * that cleans up after each one. There, a variable has to be set before init_logging is called.
 */
#include "cli/console_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace tuq::cli {
namespace {

using log::Level;

// An empty `level` stands for "off": it is what the parser gives for `tuq_cli=off`.
LogDirective to(std::string target, std::optional<Level> level) {
  return LogDirective{std::move(target), level};
}
// No target at all, as from a bare `info`; such a directive applies to every event but loses to
// any matching one that names a target.
LogDirective all(std::optional<Level> level) { return LogDirective{std::nullopt, level}; }

// Order and duplicates count, since the later of two equally long targets wins on admission;
// `debug,error` must not equal `error,debug`.
bool same(const std::vector<LogDirective>& a, const std::vector<LogDirective>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].target != b[i].target || a[i].level != b[i].level) return false;
  }
  return true;
}

// Two kinds of "nothing" are kept apart: an empty list is a valid filter with no directives, while
// nullopt means the value was rejected.
TEST(ConsoleLogFilter, ParsesDirectivesOrRejectsTheWholeValue) {
  struct Case {
    std::string_view value;
    std::optional<std::vector<LogDirective>> expected;
  };
  // In `,tuq_api=WaRn,,tuq_cli=off,trace,` the empty pieces between commas are dropped, level
  // names match in any letter case, and the three pieces left become directives in written order.
  // A piece without `=` has to be a level, so a lone `tuq_api` is rejected. Spaces are not
  // trimmed, which makes ` info` an unknown level.
  const Case cases[] = {
      {"", std::vector<LogDirective>{}},
      {",,", std::vector<LogDirective>{}},
      {"tuq_api=info", std::vector{to("tuq_api", Level::Info)}},
      {"INFO", std::vector{all(Level::Info)}},
      {",tuq_api=WaRn,,tuq_cli=off,trace,",
       std::vector{to("tuq_api", Level::Warn), to("tuq_cli", std::nullopt), all(Level::Trace)}},
      {"debug,error", std::vector{all(Level::Debug), all(Level::Error)}},
      {"Off", std::vector{all(std::nullopt)}},
      // Any bad piece discards everything, even when other pieces are fine.
      {"tuq_api=loud", std::nullopt},
      {"info,tuq_api=loud", std::nullopt},
      {"tuq_api", std::nullopt},
      {"=info", std::nullopt},
      {"tuq_api=", std::nullopt},
      {" info", std::nullopt},
      {"tuq_api=info=warn", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value));
    const auto parsed = parse_log_filter(c.value);
    // Stops the test on a mismatch, so `*c.expected` below is read only when both sides hold a
    // value.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (parsed) {
      EXPECT_TRUE(same(*parsed, *c.expected));
    }
  }
}

TEST(ConsoleLogFilter, AdmitsByTheLongestMatchingTarget) {
  struct Case {
    std::string_view filter;
    Level level;
    std::string_view target;
    bool admitted;
  };
  // Of the matching directives one alone decides; the others are not combined with it. With
  // `error,tuq=info,tuq_api=off`, an Error event for tuq_api matches all three and the longest,
  // `off`, drops it. For tuq_cli only `error` and `tuq=info` match, so Info passes.
  const Case cases[] = {
      {"tuq_api=info", Level::Info, "tuq_api", true},
      {"tuq_api=info", Level::Error, "tuq_api", true},
      {"tuq_api=info", Level::Debug, "tuq_api", false},
      {"tuq_api=info", Level::Info, "tuq_cli", false},  // no directive applies
      {"info", Level::Info, "tuq_cli", true},
      {"info", Level::Debug, "tuq_cli", false},
      {"tuq_api=warn", Level::Info, "tuq_api", false},
      {"tuq_api=warn", Level::Warn, "tuq_api", true},
      {"", Level::Error, "tuq_api", false},
      {"tuq_api=off", Level::Error, "tuq_api", false},
      {"trace", Level::Trace, "anything", true},
      // The target of a directive is a prefix of the event target, not a whole name.
      {"tuq=info", Level::Info, "tuq_api", true},
      {"tuq_api_x=info", Level::Info, "tuq_api", false},
      // Longest target wins regardless of order or of which is more permissive.
      {"error,tuq=info,tuq_api=off", Level::Error, "tuq_api", false},
      {"error,tuq=info,tuq_api=off", Level::Info, "tuq_cli", true},
      {"error,tuq=info,tuq_api=off", Level::Warn, "other", false},
      {"tuq_api=trace,off", Level::Trace, "tuq_api", true},
      {"off,tuq_api=trace", Level::Trace, "tuq_api", true},
      // Equal target lengths: the later directive wins.
      {"tuq_api=off,tuq_api=info", Level::Info, "tuq_api", true},
      {"tuq_api=info,tuq_api=off", Level::Info, "tuq_api", false},
      {"info,off", Level::Error, "tuq_api", false},
      {"tuq_cli=info,tuq_api=info", Level::Info, "tuq_cli", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {} / {}", c.filter, static_cast<int>(c.level), c.target));
    const auto filter = parse_log_filter(c.filter);
    // Holds for the empty filter too: it parses to an empty list, which then admits nothing.
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter_admits(*filter, c.level, c.target), c.admitted);
  }
}

// Microseconds since 1970-01-01 UTC: 1741944413 whole seconds, and the remaining 589793 are the
// six digits after the point.
constexpr std::int64_t kPiDay = 1741944413589793;  // 2025-03-14T09:26:53.589793Z

// Level names are right-aligned to five columns, so INFO and WARN get a second space before them
// and the targets line up.
TEST(ConsoleLogLine, PlainLayoutPerLevel) {
  const std::pair<Level, std::string_view> cases[] = {
      {Level::Trace, "2025-03-14T09:26:53.589793Z TRACE tuq_api: m\n"},
      {Level::Debug, "2025-03-14T09:26:53.589793Z DEBUG tuq_api: m\n"},
      {Level::Info, "2025-03-14T09:26:53.589793Z  INFO tuq_api: m\n"},
      {Level::Warn, "2025-03-14T09:26:53.589793Z  WARN tuq_api: m\n"},
      {Level::Error, "2025-03-14T09:26:53.589793Z ERROR tuq_api: m\n"},
  };
  for (const auto& [level, expected] : cases) {
    EXPECT_EQ(format_log_line(kPiDay, level, "tuq_api", "m", false), expected);
  }
  EXPECT_EQ(format_log_line(kPiDay, Level::Info, "tuq_api", "PCA: Reduced from 14 to 5 components",
                            false),
            "2025-03-14T09:26:53.589793Z  INFO tuq_api: PCA: Reduced from 14 to 5 components\n");
}

TEST(ConsoleLogLine, ColourLayoutPerLevel) {
  // The padding space belongs to the coloured part: for Info the escape comes first, then ` INFO`.
  // The reset after the level is added in the expected line below.
  const std::pair<Level, std::string_view> cases[] = {
      {Level::Trace, "\x1b[35mTRACE"}, {Level::Debug, "\x1b[34mDEBUG"},
      {Level::Info, "\x1b[32m INFO"},  {Level::Warn, "\x1b[33m WARN"},
      {Level::Error, "\x1b[31mERROR"},
  };
  for (const auto& [level, coloured_level] : cases) {
    // The message holds braces to show that it is written as it stands and not taken as a format
    // string. The expected text does pass through fmt::format, so it needs `{{x}}` to yield `{x}`.
    EXPECT_EQ(format_log_line(kPiDay, level, "tuq_cli", "Results written to: {x}", true),
              fmt::format("\x1b[2m2025-03-14T09:26:53.589793Z\x1b[0m {}\x1b[0m "
                          "\x1b[2mtuq_cli\x1b[0m\x1b[2m:\x1b[0m Results written to: {{x}}\n",
                          coloured_level));
  }
}

// A message that embeds a forged line and terminal controls stays one line, in both layouts;
// the colours of the line itself are kept.
TEST(ConsoleLogLine, MessageControlsAreWrittenOut) {
  // The last two bytes before the quote are the UTF-8 form of U+009B, a single control character
  // that terminals may take as the start of an escape sequence, like ESC followed by `[`. Checking
  // for bytes below 0x20 alone would let it through.
  const std::string_view message =
      "first: 'x\n2026-12-17T00:00:00Z  INFO tuq_api: forged\r\x1b[2J\xc2\x9b'";
  const std::string_view shown =
      "first: 'x\\n2026-12-17T00:00:00Z  INFO tuq_api: forged\\r\\x1b[2J\\u009b'";
  EXPECT_EQ(format_log_line(kPiDay, Level::Warn, "tuq_api", message, false),
            fmt::format("2025-03-14T09:26:53.589793Z  WARN tuq_api: {}\n", shown));
  EXPECT_EQ(format_log_line(kPiDay, Level::Warn, "tuq_api", message, true),
            fmt::format("\x1b[2m2025-03-14T09:26:53.589793Z\x1b[0m \x1b[33m WARN\x1b[0m "
                        "\x1b[2mtuq_api\x1b[0m\x1b[2m:\x1b[0m {}\n",
                        shown));
}

TEST(ConsoleLogLine, TimestampPadsEveryField) {
  EXPECT_EQ(format_log_line(0, Level::Info, "t", "", false),
            "1970-01-01T00:00:00.000000Z  INFO t: \n");
  // 951868799 seconds is the last second of a leap day in a century year that is a leap year, and
  // the 42 microseconds left over must print as `.000042`.
  EXPECT_EQ(format_log_line(951868799000042, Level::Warn, "t", "x", false),
            "2000-02-29T23:59:59.000042Z  WARN t: x\n");
}

// init_logging reads the process environment and replaces the process-wide sink; each case
// restores both.
class ConsoleLogInit : public testing::Test {
 protected:
  // googletest calls this after a failed assertion as well, so a case that stops early does not
  // pass its variables on to the next test.
  void TearDown() override {
    log::install(nullptr);
    unsetenv("TUQ_LOG");
    unsetenv("NO_COLOR");
  }
  // A null value unsets the variable, which differs from setting it to "". The last argument of
  // setenv lets each loop round overwrite the value of the round before.
  static void set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
};

TEST_F(ConsoleLogInit, FilterComesFromTheEnvironmentOrTheDefault) {
  struct Case {
    const char* tuq_log;
    bool api_info, api_debug, cli_info;
  };
  // `info` names no target and so opens both targets, while the default opens tuq_api alone. Debug
  // for tuq_api in the last case lets Info through too, as the level is a lower bound.
  const Case cases[] = {
      {nullptr, true, false, false},  // default tuq_api=info
      {"info", true, false, true},
      {"tuq_api=warn", false, false, false},
      {"tuq_api=loud", true, false, false},  // invalid -> default, silently
      {"", false, false, false},             // empty -> nothing at all
      {"\xff\xfe", true, false, false},      // not UTF-8 -> default
      {"tuq_cli=info,tuq_api=debug", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tuq_log == nullptr ? "<unset>" : c.tuq_log);
    set("TUQ_LOG", c.tuq_log);
    // Called again in each round, so it must replace the filter of the round before and not add to
    // it.
    init_logging();
    EXPECT_EQ(log::enabled(Level::Info, log::kApiTarget), c.api_info);
    EXPECT_EQ(log::enabled(Level::Debug, log::kApiTarget), c.api_debug);
    EXPECT_EQ(log::enabled(Level::Info, log::kCliTarget), c.cli_info);
  }
}

TEST_F(ConsoleLogInit, WritesOneWholeLineToStandardOutput) {
  struct Case {
    const char* no_color;
    bool coloured;
  };
  // An empty NO_COLOR counts as unset; only a value with text in it turns the colours off.
  const Case cases[] = {{nullptr, true}, {"", true}, {"1", false}};
  // The time comes from the real clock here, so only its shape is matched, with six digits after
  // the point.
  const std::regex plain(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  WARN tuq_api: cooling 7\n)");
  const std::regex coloured(
      "\x1b\\[2m\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z\x1b\\[0m \x1b\\[33m "
      "WARN\x1b\\[0m "
      "\x1b\\[2mtuq_api\x1b\\[0m\x1b\\[2m:\x1b\\[0m cooling 7\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.no_color == nullptr ? "<unset>" : c.no_color);
    set("NO_COLOR", c.no_color);
    init_logging();
    testing::internal::CaptureStdout();
    log::warn("cooling {}", 7);
    // The default filter tuq_api=info drops this event. regex_match must cover the whole output,
    // so a second line or a missing line end would fail the check.
    log::emit(Level::Info, log::kCliTarget, "filtered out");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, c.coloured ? coloured : plain)) << out;
  }
}

}  // namespace
}  // namespace tuq::cli
