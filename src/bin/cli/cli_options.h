#pragma once
// The command line: tuq_cli cluster with its options.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tuq::cli {

struct Cluster {
  std::filesystem::path input;
  std::uint64_t clusters = 5;
  std::optional<std::string> sort_by;
  std::optional<std::filesystem::path> output;
  std::optional<std::string> output_format;
  bool stats = false;
  std::optional<std::string> columns;
};

// Parsing stopped without a command to run: print `text` to standard output (to_stdout) or
// standard error, then exit with `exit_code` (0 for help, 2 for usage errors).
struct ParseExit {
  int exit_code;
  std::string text;
  bool to_stdout;
};

// ASCII digits with an optional leading "+", at most 2^64-1; nullopt for anything else
// (signs, spaces, fractions, hex or octal prefixes, overflow, the empty text).
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text);

// Parses argv into the `cluster` command, or into what to print and the exit code when there is
// no command to run (help, usage errors). Never throws.
std::variant<Cluster, ParseExit> parse_command_line(int argc, const char* const* argv);

}  // namespace tuq::cli
