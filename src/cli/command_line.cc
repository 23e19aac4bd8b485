#include "cli/command_line.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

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

// Edits (insertions, deletions, substitutions) that turn `a` into `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The subcommand the user most likely meant by `word`: one within two edits.
std::optional<std::string> closest_subcommand(const CLI::App& app, std::string_view word) {
  std::optional<std::string> closest;
  std::size_t best = 3;
  for (const CLI::App* sub : app.get_subcommands({})) {
    const std::size_t distance = edit_distance(word, sub->get_name());
    if (distance < best) {
      best = distance;
      closest = sub->get_name();
    }
  }
  return closest;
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

  // The parser takes a word it does not know for a stray argument and then reports that no
  // subcommand was given.
  const std::string_view first = argv[1];
  if (!first.starts_with('-') &&
      !std::ranges::any_of(app.get_subcommands({}),
                           [&](const CLI::App* sub) { return sub->get_name() == first; })) {
    const auto meant = closest_subcommand(app, first);
    return usage_error(fmt::format("unrecognized subcommand '{}'{}", first,
                                   meant ? fmt::format(" (did you mean '{}'?)", *meant) : ""),
                       app, name);
  }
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
    std::string message = error.what();
    // The parser lists the arguments it did not expect from a vector it reads back to front,
    // so in reverse; they are named here in the order they were given.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
      const std::vector<std::string> extras = app.remaining(true);
      if (!extras.empty())
        message = fmt::format("The following {} not expected: {}",
                              extras.size() > 1 ? "arguments were" : "argument was",
                              fmt::join(extras, " "));
    }
    for (const CLI::App* sub : app.get_subcommands({}))
      if (sub->parsed()) return usage_error(message, *sub, name + " " + sub->get_name());
    return usage_error(message, app, name);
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
