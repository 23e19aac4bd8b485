// The progress line: shown on standard error when it is a terminal, absent otherwise, and
// never on standard output.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

// Sixty thousand buildings: enough for the silhouette to run past the progress line's delay.
std::string many_buildings() {
  std::string csv = "building_id";
  for (int m = 1; m <= 12; ++m) csv += fmt::format(",{:02}-2024", m);
  csv += "\n";
  for (int i = 0; i < 60000; ++i) {
    csv += fmt::format("B{}", i);
    const double size = 100.0 + (i * 7919) % 5000;
    for (int m = 0; m < 12; ++m) csv += fmt::format(",{:.1f}", size * (1.0 + 0.1 * ((i + m) % 7)));
    csv += "\n";
  }
  return csv;
}

std::string without_timestamps(const std::string& log) {
  return std::regex_replace(log, std::regex("^[0-9T:.-]+Z ", std::regex::multiline), "");
}

class ProgressOnTerminal : public CliTest {};

TEST_F(ProgressOnTerminal, OnlyOnATerminalAndNeverOnStandardOutput) {
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "util-linux 'script' is not installed: no pseudo-terminal to test with";
  write_text(dir_ / "big.csv", many_buildings());
  const std::string args = shell_quote(TUQ_CLI_PATH) + " cluster -i big.csv -c 6 -o out.json";
  // Under `script`, standard error is a pseudo-terminal; standard output goes to a file.
  const std::string command = "cd " + shell_quote(dir_.string()) + " && script -qfec " +
                              shell_quote("env -u TUQ_LOG NO_COLOR=1 " + args + " >tty_out.txt") +
                              " /dev/null >terminal.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string terminal = read_text(dir_ / "terminal.txt");
  EXPECT_NE(terminal.find("Silhouette"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("%"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("\r\x1b[K"), std::string::npos) << terminal;

  const CliRun plain = run({"cluster", "-i", "big.csv", "-c", "6", "-o", "out.json"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_TRUE(plain.err.empty()) << plain.err;
  EXPECT_EQ(without_timestamps(plain.out), without_timestamps(read_text(dir_ / "tty_out.txt")));
}

}  // namespace
}  // namespace tuq::testing
