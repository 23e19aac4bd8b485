/*
 * Turns argv into either a filled-in Cluster or a text with an exit code. The arguments are first
 * rewritten to settle two forms the parser reads differently, then parsed by CLI11, whose
 * validators call back into the checks here. Help requests and errors arrive as exceptions and are
 * turned into a ParseExit. Option values are gathered in local strings and moved into the command
 * only once parsing has succeeded and the help subcommand has been ruled out.
 */
#include "bin/cli/cli_options.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "lib/utf8.h"

namespace tuq::cli {
namespace {

// Validators with an empty description, so that help shows only the value name.
CLI::Validator non_empty() {
  // CLI11 takes an empty string from a validator as success and any other text as the error
  // message.
  return CLI::Validator(
      [](std::string& value) {
        return value.empty() ? std::string("must not be empty") : std::string();
      },
      "");
}

CLI::Validator utf8_text() {
  return CLI::Validator(
      [](std::string& value) {
        return is_valid_utf8(value) ? std::string() : std::string("must be valid UTF-8");
      },
      "");
}

// Runs the same function that later converts the text, so whatever passes here is certain to
// convert.
CLI::Validator unsigned_decimal() {
  return CLI::Validator(
      [](std::string& value) {
        return parse_unsigned_decimal(value) ? std::string()
                                             : fmt::format("invalid unsigned integer '{}'", value);
      },
      "");
}

std::string program_name(int argc, const char* const* argv) {
  if (argc > 0 && argv[0] != nullptr) {
    // Only the last path component is shown, so "/opt/bin/x" gives "x"; a path ending in a slash
    // has no file name and takes the fallback.
    std::string name = std::filesystem::path(argv[0]).filename().string();
    if (!name.empty()) return name;
  }
  return "tuq_cli";
}

// Rewrites the command line before the parser sees it. The parser reads "--name=" as "--name"
// and then takes the next argument as the value; an empty joined value is still a value, so it
// is split into "--name" and "". The parser also lets "--stats=true" through although the flag
// takes no value; that form is reported here (returned as the offending argument).
struct Rewritten {
  std::vector<std::string> args;  // without the program name
  std::optional<std::string> flag_with_value;
};

Rewritten rewrite_arguments(int argc, const char* const* argv) {
  static constexpr std::string_view kValueOptions[] = {"--input",  "--clusters",      "--sort-by",
                                                       "--output", "--output-format", "--columns"};
  Rewritten result;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // From "--" on, arguments are passed through as they stand; the "--" itself is kept for the
    // parser.
    if (!options_ended && arg == "--") options_ended = true;
    // Only a bare option name before the final "=" is split: "--sort-by=" becomes "--sort-by" and
    // "", while "--sort-by=a=" stays whole because "--sort-by=a" is not in the list. A new long
    // option that takes a value has to be added to kValueOptions to get this treatment.
    if (!options_ended && arg.ends_with('=')) {
      const std::string_view name = arg.substr(0, arg.size() - 1);
      if (std::ranges::find(kValueOptions, name) != std::end(kValueOptions)) {
        result.args.emplace_back(name);
        result.args.emplace_back();
        continue;
      }
    }
    if (!options_ended && arg.starts_with("--stats=") && !result.flag_with_value) {
      result.flag_with_value = std::string(arg);
    }
    result.args.emplace_back(arg);
  }
  return result;
}

ParseExit help_exit(std::string text) { return ParseExit{0, std::move(text), true}; }

// Usage errors go to standard error with code 2. The caller passes the app whose usage line fits
// the error, and the name to print in it.
ParseExit usage_exit(std::string_view message, const CLI::App& app, const std::string& name) {
  return ParseExit{2,
                   fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", message,
                               CLI::Formatter().make_usage(&app, name)),
                   false};
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Checked after the sign is dropped, so a lone "+" is refused too; a second "+" fails the digit
  // test below.
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. With value
    // 1844674407370955161 the digit 5 is accepted and gives exactly 2^64-1, while for 6 the bound
    // falls to 1844674407370955160 and the text is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::variant<Cluster, ParseExit> parse_command_line(int argc, const char* const* argv) {
  const std::string name = program_name(argc, argv);
  CLI::App app("TUQ API Command Line Interface", name);
  app.require_subcommand(1);

  CLI::App* cluster_app = app.add_subcommand("cluster", "Perform cluster analysis on CSV data");
  std::string input;
  // Kept as text so that parse_unsigned_decimal, not the parser's own number conversion, decides
  // what counts as a number. This initial value is the effective default; default_str below only
  // sets what help displays, so the two must agree.
  std::string clusters = "5";
  std::string sort_by;
  std::string output;
  std::string output_format;
  bool stats = false;
  std::string columns;

  cluster_app->add_option("-i,--input", input, "Input CSV file path")
      ->type_name("INPUT")
      ->required()
      ->check(non_empty());
  cluster_app->add_option("-c,--clusters", clusters, "Number of clusters")
      ->type_name("CLUSTERS")
      ->default_str("5")
      ->check(unsigned_decimal());
  CLI::Option* sort_by_opt =
      cluster_app
          ->add_option("--sort-by", sort_by,
                       "Sort clusters by the mean value of the specified column (descending) "
                       "Example: --sort-by annual_consumption")
          ->type_name("SORT_BY")
          ->check(utf8_text());
  CLI::Option* output_opt =
      cluster_app->add_option("-o,--output", output, "Output file path (CSV or JSON)")
          ->type_name("OUTPUT")
          ->check(non_empty());
  CLI::Option* output_format_opt =
      cluster_app
          ->add_option(
              "--output-format", output_format,
              "Output format (csv, json). Auto-detected from file extension if not specified")
          ->type_name("OUTPUT_FORMAT")
          ->check(utf8_text());
  cluster_app->add_flag("--stats", stats, "Generate and save JSON statistics file")
      ->disable_flag_override();
  CLI::Option* columns_opt =
      cluster_app
          ->add_option("--columns", columns,
                       "Column names to include for clustering (comma-separated). If omitted, uses "
                       "all numeric columns")
          ->type_name("COLUMNS")
          ->check(utf8_text());
  // Makes a repeated option an error instead of letting one of the values win. The loop reaches
  // only options that already exist, so new ones must be added above it.
  for (CLI::Option* option : cluster_app->get_options()) {
    option->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  }

  CLI::App* help_app =
      app.add_subcommand("help", "Print the help of the program or of the given subcommand");
  std::vector<std::string> help_topics;
  help_app->add_option("subcommand", help_topics, "The subcommand whose help to print")
      ->type_name("SUBCOMMAND");

  // Without arguments the full help is shown, but as a usage error: on standard error and with
  // code 2. Parsing would instead stop at the missing subcommand.
  if (argc <= 1) {
    return ParseExit{2, app.help(), false};
  }

  Rewritten rewritten = rewrite_arguments(argc, argv);
  // Reported before parsing, so this error comes ahead of whatever else is wrong with the line,
  // and even ahead of a help request.
  if (rewritten.flag_with_value) {
    return usage_exit(fmt::format("--stats takes no value: {}", *rewritten.flag_with_value),
                      *cluster_app, name + " cluster");
  }
  // The parser consumes the vector from the back.
  std::ranges::reverse(rewritten.args);
  // The help exceptions derive from ParseError in CLI11, so their handlers must come first, or a
  // help request would end as a usage error.
  try {
    app.parse(rewritten.args);
  } catch (const CLI::CallForHelp&) {
    return help_exit(app.help());
  } catch (const CLI::CallForAllHelp&) {
    return help_exit(app.help("", CLI::AppFormatMode::All));
  } catch (const CLI::ParseError& error) {
    // Once the cluster subcommand has been entered, the error is shown with its usage line rather
    // than the program's.
    if (cluster_app->parsed()) {
      return usage_exit(error.what(), *cluster_app, name + " cluster");
    }
    return usage_exit(error.what(), app, name);
  }

  if (help_app->parsed()) {
    if (help_topics.empty()) {
      // Goes to the formatter directly because app.help() hands over to the subcommand that was
      // parsed, which here would print the help of "help" itself.
      return help_exit(app.get_formatter()->make_help(&app, name, CLI::AppFormatMode::Normal));
    }
    // The option collects a list, so surplus topics get past the parser and are refused here,
    // naming the first one too many.
    if (help_topics.size() > 1) {
      return usage_exit(fmt::format("The following argument was not expected: {}", help_topics[1]),
                        app, name);
    }
    if (help_topics.front() == "cluster") return help_exit(cluster_app->help(name));
    if (help_topics.front() == "help") return help_exit(help_app->help(name));
    return usage_exit(fmt::format("unrecognized subcommand '{}'", help_topics.front()), app, name);
  }

  Cluster command;
  command.input = input;
  // The dereference relies on the unsigned_decimal check above, and on the default text being a
  // valid number when the option is absent.
  command.clusters = *parse_unsigned_decimal(clusters);
  // An option tests true only when it was given, so an absent one stays nullopt and remains
  // distinct from one given an empty value.
  if (*sort_by_opt) command.sort_by = sort_by;
  if (*output_opt) command.output = output;
  if (*output_format_opt) command.output_format = output_format;
  command.stats = stats;
  if (*columns_opt) command.columns = columns;
  return command;
}

}  // namespace tuq::cli
