#include "cli/command_line.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/visible_text.h"

namespace tuq::cli {
namespace {

constexpr std::string_view kVersion = TUQ_VERSION;

std::string program_name(int argc, const char* const* argv) {
  if (argc > 0 && argv[0] != nullptr) {
    std::string name = std::filesystem::path(argv[0]).filename().string();
    if (!name.empty()) return name;
  }
  return "tuq_cli";
}

// "--name" of every option of `app` (and its subcommands) that takes a value.
std::vector<std::string> value_option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) {
    for (const CLI::Option* option : sub->get_options()) {
      if (option->get_expected_min() == 0) continue;
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  }
  return names;
}

// Rewrites the command line before the parser sees it. The parser reads "--name=" as "--name"
// and then takes the next argument as the value; an empty joined value is still a value, so it
// is split into "--name" and "". The parser also lets "--stats=true" through although the flag
// takes no value; that form is reported here (returned as the offending argument).
struct Rewritten {
  std::vector<std::string> args;  // without the program name
  std::optional<std::string> flag_with_value;
};

Rewritten rewrite_arguments(int argc, const char* const* argv,
                            const std::vector<std::string>& value_options) {
  Rewritten result;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg == "--") options_ended = true;
    if (!options_ended && arg.ends_with('=')) {
      const std::string_view name = arg.substr(0, arg.size() - 1);
      if (std::ranges::find(value_options, name) != value_options.end()) {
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

ParseStop help(std::string text) { return {ParseStop::Kind::Help, std::move(text)}; }

// The message quotes arguments, which may come from a script's data: shown by visible_text().
ParseStop usage_error(std::string_view message, const CLI::App& app, const std::string& name) {
  return {ParseStop::Kind::UsageError,
          fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n",
                      visible_text(message), CLI::Formatter().make_usage(&app, name))};
}

}  // namespace

std::variant<Command, ParseStop> parse_command_line(int argc, const char* const* argv) {
  const std::string name = program_name(argc, argv);
  CLI::App app("TUQ API Command Line Interface", name);
  app.require_subcommand(1);

  std::optional<Command> command;
  CLI::App* cluster_app =
      setup_cluster(app, [&command](ClusterOptions options) { command = std::move(options); });
  setup_sweep(app, [&command](SweepOptions options) { command = std::move(options); });
  setup_pivot(app, [&command](PivotOptions options) { command = std::move(options); });
  setup_assign(app, [&command](AssignOptions options) { command = std::move(options); });
  setup_compare(app, [&command](CompareOptions options) { command = std::move(options); });
  app.set_version_flag("--version", std::string(kVersion), "Print the version and exit");

  CLI::App* help_app =
      app.add_subcommand("help", "Print the help of the program or of the given subcommand");
  std::vector<std::string> help_topics;
  help_app->add_option("subcommand", help_topics, "The subcommand whose help to print")
      ->type_name("SUBCOMMAND");

  if (argc <= 1) return ParseStop{ParseStop::Kind::UsageError, app.help()};

  Rewritten rewritten = rewrite_arguments(argc, argv, value_option_names(app));
  if (rewritten.flag_with_value) {
    return usage_error(fmt::format("--stats takes no value: {}", *rewritten.flag_with_value),
                       *cluster_app, name + " cluster");
  }
  // The parser consumes the vector from the back.
  std::ranges::reverse(rewritten.args);
  try {
    app.parse(rewritten.args);
  } catch (const CLI::CallForHelp&) {
    return help(app.help());
  } catch (const CLI::CallForAllHelp&) {
    return help(app.help("", CLI::AppFormatMode::All));
  } catch (const CLI::CallForVersion&) {
    return help(fmt::format("{} {}\n", name, kVersion));
  } catch (const CLI::ParseError& error) {
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->parsed()) return usage_error(error.what(), *sub, name + " " + sub->get_name());
    return usage_error(error.what(), app, name);
  }

  if (help_app->parsed()) {
    if (help_topics.empty())
      return help(app.get_formatter()->make_help(&app, name, CLI::AppFormatMode::Normal));
    if (help_topics.size() > 1)
      return usage_error(fmt::format("The following argument was not expected: {}", help_topics[1]),
                         app, name);
    if (help_topics.front() == "help") return help(help_app->help(name));
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->get_name() == help_topics.front()) return help(sub->help(name));
    return usage_error(fmt::format("unrecognized subcommand '{}'", help_topics.front()), app, name);
  }
  return *command;
}

}  // namespace tuq::cli
