/*
 * Checks how an argument list becomes either a command with its options or a stop that carries a
 * text and a kind. Each test builds an argv through one helper and inspects the variant that the
 * parser returns. Valid lines are compared field by field, while wrong ones must stop as usage
 * errors that name the offending argument and show the usage. Help and version requests stop as
 * well, but under a different kind. Expected texts are matched literally, spacing included, so a
 * change in the help layout shows up here.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "cli/option_checks.h"

namespace tuq::cli {
namespace {

// Runs the parser as if invoked through a path, so the program name must be its file name.
std::variant<Command, ParseStop> parse(std::initializer_list<std::string> args) {
  // The strings must all be in place before their c_str() pointers are taken, since growing the
  // vector would move them. They are destroyed when this function returns, so the result has to
  // own whatever text it keeps.
  std::vector<std::string> owned{"/opt/bin/tuq_cli"};
  owned.insert(owned.end(), args);
  std::vector<const char*> argv;
  for (const std::string& arg : owned) argv.push_back(arg.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(OptionChecks, UnsignedDecimal) {
  // The accepted form is an optional single plus followed by ASCII digits, with leading zeros
  // allowed. The largest 64-bit value passes and the next number up is refused, not wrapped round
  // to 0. A minus sign is refused even before zero, and so are spaces, hexadecimal and exponents.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"5", 5},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"2.5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // a non-ASCII digit
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_unsigned_decimal(text), expected) << '"' << text << '"';
  }
}

// Builds the options expected from a command line. The defaults stand for options that were not
// given, among them 5 clusters.
ClusterOptions command(std::string input, std::uint64_t clusters = 5,
                       std::optional<std::string> sort_by = {},
                       std::optional<std::string> output = {},
                       std::optional<std::string> output_format = {}, bool stats = false,
                       std::optional<std::string> columns = {}) {
  ClusterOptions c;
  c.input = input;
  c.clusters = clusters;
  c.sort_by = sort_by;
  // The output path stays unset when no output is given, so that an absent option remains distinct
  // from a given path.
  if (output) c.outputs.output = *output;
  c.outputs.output_format = output_format;
  c.outputs.stats = stats;
  c.columns = columns;
  return c;
}

TEST(CommandLine, ValidCommandLines) {
  struct Case {
    std::initializer_list<std::string> args;
    ClusterOptions expected;
  };
  // Short options take their value separately or attached, as in -c18446744073709551615, and long
  // ones separately or after an equals sign. A count of 0 parses here too: the parser checks the
  // form of the number, not whether that many clusters make sense.
  const Case cases[] = {
      {{"cluster", "-i", "data.csv"}, command("data.csv")},
      {{"cluster", "--input=data.csv", "--clusters=+7"}, command("data.csv", 7)},
      {{"cluster", "-c", "0", "-i", "d"}, command("d", 0)},
      {{"cluster", "-i", "d", "-c18446744073709551615"}, command("d", 18446744073709551615ull)},
      {{"cluster", "-i", "d", "--sort-by", "annual_consumption", "-o", "out.csv", "--output-format",
        "csv", "--stats", "--columns", "a, b"},
       command("d", 5, "annual_consumption", "out.csv", "csv", true, "a, b")},
      // Empty text values are values, whether separate or joined by "=".
      {{"cluster", "-i", "d", "--columns", "", "--sort-by=", "--output-format="},
       command("d", 5, "", {}, "", false, "")},
      {{"cluster", "--columns=", "-i", "d"}, command("d", 5, {}, {}, {}, false, "")},
      // Paths need not be UTF-8; text values must be.
      {{"cluster", "-i", "\xff.csv", "-o", "\xfe", "--sort-by", "\xc3\xa9t\xc3\xa9"},
       command("\xff.csv", 5, "\xc3\xa9t\xc3\xa9", "\xfe")},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + ' ';
    SCOPED_TRACE(line);
    const auto parsed = parse(c.args);
    // The message after the assertion is evaluated just on failure. On success the variant holds
    // no ParseStop, and reading one would throw.
    ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << std::get<ParseStop>(parsed).text;
    // Two variants are nested: the outer one tells a command from a stop, the inner one tells
    // which subcommand was given.
    const ClusterOptions& got = std::get<ClusterOptions>(std::get<Command>(parsed));
    EXPECT_EQ(got.input, c.expected.input);
    EXPECT_EQ(got.clusters, c.expected.clusters);
    EXPECT_EQ(got.sort_by, c.expected.sort_by);
    EXPECT_EQ(got.outputs.output, c.expected.outputs.output);
    EXPECT_EQ(got.outputs.output_format, c.expected.outputs.output_format);
    EXPECT_EQ(got.outputs.stats, c.expected.outputs.stats);
    EXPECT_EQ(got.columns, c.expected.columns);
  }
}

// The numbers are kept as their options are checked: a value given, and the default when not.
TEST(CommandLine, SweepNumbersParseIntoTheirValues) {
  struct Case {
    std::initializer_list<std::string> args;
    std::uint64_t min_clusters, max_clusters;
    std::optional<std::uint64_t> sample;
  };
  // The value 04 is read as decimal 4, so a leading zero does not mean octal. The last case sets
  // the upper bound alone, and the lower one must keep its default.
  const Case cases[] = {
      {{"sweep", "-i", "d"}, kDefaultMinClusters, kDefaultMaxClusters, std::nullopt},
      {{"sweep", "-i", "d", "--min-clusters", "+3", "--max-clusters=04", "--sample", "7"}, 3, 4, 7},
      {{"sweep", "--max-clusters", "18446744073709551615", "-i", "d"},
       kDefaultMinClusters,
       UINT64_MAX,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Command>(parsed)) << std::get<ParseStop>(parsed).text;
    const SweepOptions& got = std::get<SweepOptions>(std::get<Command>(parsed));
    EXPECT_EQ(got.min_clusters, c.min_clusters);
    EXPECT_EQ(got.max_clusters, c.max_clusters);
    EXPECT_EQ(got.sample, c.sample);
  }
}

// cluster and assign declare their outputs through one group: each reaches its own options.
TEST(CommandLine, ClusteringOutputsReachBothSubcommands) {
  const auto cluster =
      parse({"cluster", "-i", "d", "--silhouette-sample", "9", "-o", "r.csv", "--stats", "--report",
             "r.html", "--buildings", "b.csv", "--save-model", "m.json"});
  ASSERT_TRUE(std::holds_alternative<Command>(cluster)) << std::get<ParseStop>(cluster).text;
  const ClusterOptions& clustered = std::get<ClusterOptions>(std::get<Command>(cluster));
  EXPECT_EQ(clustered.silhouette_sample, 9u);
  EXPECT_EQ(clustered.outputs.output, std::filesystem::path("r.csv"));
  // No --output-format is given here, so the form has to come from the .csv extension of the
  // output path.
  EXPECT_EQ(clustered.outputs.form(), OutputForm::Csv);
  EXPECT_TRUE(clustered.outputs.stats);
  EXPECT_EQ(clustered.outputs.report, std::filesystem::path("r.html"));
  EXPECT_EQ(clustered.outputs.buildings, std::filesystem::path("b.csv"));
  EXPECT_EQ(clustered.outputs.save_model, std::filesystem::path("m.json"));

  const auto assign = parse({"assign", "-i", "d", "--model", "m.json", "--buildings", "b.csv",
                             "--report", "r.html", "--output-format", "json"});
  ASSERT_TRUE(std::holds_alternative<Command>(assign)) << std::get<ParseStop>(assign).text;
  const AssignOptions& assigned = std::get<AssignOptions>(std::get<Command>(assign));
  EXPECT_EQ(assigned.model, std::filesystem::path("m.json"));
  // The form follows --output-format even without an output path. Options that were not given must
  // stay unset, so that nothing is written for them.
  EXPECT_EQ(assigned.outputs.output, std::nullopt);
  EXPECT_EQ(assigned.outputs.form(), OutputForm::Json);
  EXPECT_FALSE(assigned.outputs.stats);
  EXPECT_EQ(assigned.outputs.report, std::filesystem::path("r.html"));
  EXPECT_EQ(assigned.outputs.buildings, std::filesystem::path("b.csv"));
  EXPECT_EQ(assigned.outputs.save_model, std::nullopt);
}

TEST(CommandLine, UsageErrorsStopAsUsageErrors) {
  struct Case {
    std::initializer_list<std::string> args;
    std::string_view message_part;
  };
  // Options may not be repeated, even with a different value, and --stats takes no value: a
  // following "true" counts as a stray argument. Errors name the long form of an option even where
  // the short one was typed, so -c 2.5 is reported under --clusters. In the frobnicate case the
  // newline right after the name proves that no suggestion is added when nothing is close.
  const Case cases[] = {
      {{"bogus"}, ""},
      {{"-i", "d"}, ""},
      {{"cluster"}, "--input"},
      {{"cluster", "-i", ""}, "--input"},
      {{"cluster", "--input="}, "--input"},
      {{"cluster", "-i"}, "--input"},
      {{"cluster", "-i", "d", "-o", ""}, "--output"},
      {{"cluster", "-i", "d", "--output="}, "--output"},
      {{"cluster", "-i", "d", "--nope"}, "--nope"},
      {{"cluster", "-i", "d", "extra"}, "extra"},
      {{"cluster", "-i", "d", "-i", "e"}, "--input"},
      {{"cluster", "-i", "d", "--sort-by", "a", "--sort-by", "b"}, "--sort-by"},
      {{"cluster", "-i", "d", "--stats", "--stats"}, "--stats"},
      {{"cluster", "-i", "d", "--stats", "true"}, "true"},
      {{"cluster", "-i", "d", "--stats=true"}, "--stats"},
      {{"cluster", "-i", "d", "--sort-by"}, "--sort-by"},
      {{"cluster", "-i", "d", "--sort-by", "\xff"}, "--sort-by"},
      {{"cluster", "-i", "d", "--output-format", "c\xc3"}, "--output-format"},
      {{"cluster", "-i", "d", "--columns", "\x80"}, "--columns"},
      {{"cluster", "-i", "d", "-c"}, "--clusters"},
      {{"cluster", "-i", "d", "-c", "-1"}, "--clusters"},
      {{"cluster", "-i", "d", "-c", "2.5"}, "--clusters"},
      {{"cluster", "-i", "d", "-c", ""}, "--clusters"},
      {{"cluster", "-i", "d", "--clusters="}, "--clusters"},
      {{"cluster", "-i", "d", "-c", " 5"}, "--clusters"},
      {{"cluster", "-i", "d", "-c", "0x10"}, "--clusters"},
      {{"cluster", "-i", "d", "-c", "18446744073709551616"}, "--clusters"},
      {{"help", "nothing"}, "nothing"},
      {{"help", "cluster", "more"}, "more"},
      // A misspelt subcommand is named, with the one meant.
      {{"clustr", "-i", "d"}, "unrecognized subcommand 'clustr' (did you mean 'cluster'?)"},
      {{"frobnicate", "-i", "d"}, "unrecognized subcommand 'frobnicate'\n"},
      // Stray arguments are named in the order given.
      {{"sweep", "-i", "d", "--save-model", "m.json"},
       "The following arguments were not expected: --save-model m.json"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + ' ';
    SCOPED_TRACE(line);
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseStop>(parsed));
    const ParseStop& stop = std::get<ParseStop>(parsed);
    EXPECT_EQ(stop.kind, ParseStop::Kind::UsageError);
    EXPECT_NE(stop.text.find(c.message_part), std::string::npos) << stop.text;
    // Each usage error must also carry the usage text, whichever part of the line was wrong.
    EXPECT_NE(stop.text.find("Usage: tuq_cli"), std::string::npos) << stop.text;
  }
}

// An argument quoted in the error line shows its controls written out; the usage below it
// keeps its own lines.
TEST(CommandLine, UsageErrorShowsArgumentsVisibly) {
  // An aggregate, so that each list's array lives as long as `cases`.
  struct Case {
    std::initializer_list<std::string> args;
    std::string_view start;
  };
  const Case cases[] = {
      {{"cluster", "-i", "d", "-c", "\x1b[2J\n"},
       "error: --clusters: invalid unsigned integer '\\x1b[2J\\n'\n\nUsage: tuq_cli cluster"},
      {{"cluster", "-i", "d", "--nope\r\xc2\x9b"},
       "error: The following argument was not expected: --nope\\r\\u009b\n\nUsage: tuq_cli "
       "cluster"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseStop>(parsed));
    // Comparing the start of the text pins the whole error line, with nothing printed ahead of it.
    EXPECT_TRUE(std::get<ParseStop>(parsed).text.starts_with(c.start))
        << std::get<ParseStop>(parsed).text;
  }
}

TEST(CommandLine, HelpStopsAsHelp) {
  struct Case {
    std::initializer_list<std::string> args;
    bool cluster_help;
  };
  // A help request wins over a missing required option, as in cluster --help without an input, and
  // it also works after other valid options.
  const Case cases[] = {
      {{"--help"}, false},
      {{"-h"}, false},
      {{"help"}, false},
      {{"help", "cluster"}, true},
      {{"cluster", "--help"}, true},
      {{"cluster", "-i", "d", "-h"}, true},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + ' ';
    SCOPED_TRACE(line);
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseStop>(parsed));
    const ParseStop& stop = std::get<ParseStop>(parsed);
    EXPECT_EQ(stop.kind, ParseStop::Kind::Help);
    // The top-level usage is a prefix of the cluster usage, so finding it does not tell the two
    // helps apart. The presence of --input does, as it belongs to the cluster help and must be
    // absent from the top-level one.
    const bool shows_cluster_options = stop.text.find("--input") != std::string::npos;
    EXPECT_EQ(shows_cluster_options, c.cluster_help) << stop.text;
    EXPECT_NE(stop.text.find(c.cluster_help ? "Usage: tuq_cli cluster" : "Usage: tuq_cli"),
              std::string::npos)
        << stop.text;
  }
}

TEST(CommandLine, VersionStopsAsHelpWithTheProgramNameAndVersion) {
  const auto parsed = parse({"--version"});
  ASSERT_TRUE(std::holds_alternative<ParseStop>(parsed));
  const ParseStop& stop = std::get<ParseStop>(parsed);
  EXPECT_EQ(stop.kind, ParseStop::Kind::Help);
  // The macro has to expand to a string literal, because it is joined to its neighbours at compile
  // time.
  EXPECT_EQ(stop.text, "tuq_cli " TUQ_PROJECT_VERSION "\n");
}

TEST(CommandLine, NoArgumentsStopWithTheTopLevelHelpAsAUsageError) {
  // An empty list leaves the program name as the sole argument.
  const auto parsed = parse({});
  ASSERT_TRUE(std::holds_alternative<ParseStop>(parsed));
  const ParseStop& stop = std::get<ParseStop>(parsed);
  // The text equals that of --help but the kind differs, so a caller can tell a bare invocation
  // from a request for help.
  EXPECT_EQ(stop.kind, ParseStop::Kind::UsageError);
  EXPECT_EQ(stop.text, std::get<ParseStop>(parse({"--help"})).text);
}

TEST(CommandLine, HelpTextsListEverything) {
  // The text is copied out because the variant returned by parse() is gone at the end of this
  // statement.
  const std::string top = std::get<ParseStop>(parse({"help"})).text;
  for (std::string_view part : {"TUQ API Command Line Interface", "cluster",
                                "Perform cluster analysis on CSV data", "help"}) {
    EXPECT_NE(top.find(part), std::string::npos) << part;
  }
  EXPECT_NE(top.find("--version                   Print the version and exit"), std::string::npos);

  // One help line per option: short and long form, value name, then the help text.
  const std::string help = std::get<ParseStop>(parse({"help", "cluster"})).text;
  EXPECT_NE(help.find("Perform cluster analysis on CSV data"), std::string::npos);
  // The name part is padded to 28 characters before the description: "--stats" is followed by 21
  // spaces. The --output-format part is 29 characters long and does not fit, so its description
  // moves to the next line behind 30 spaces. Long descriptions are expected unwrapped, on a single
  // line.
  const std::string_view lines[] = {
      "-i,--input INPUT REQUIRED   Input CSV file path",
      "-c,--clusters CLUSTERS=5    Number of clusters",
      "--sort-by SORT_BY           Sort clusters by the mean value of the specified column "
      "(descending) Example: --sort-by annual_consumption",
      "-o,--output OUTPUT          Output file path (CSV or JSON)",
      "--output-format OUTPUT_FORMAT\n                              Output format (csv, json). "
      "Auto-detected from file extension if not specified",
      "--stats                     Generate and save JSON statistics file",
      "--columns COLUMNS           Column names to include for clustering (comma-separated). "
      "If omitted, uses all numeric columns",
  };
  for (std::string_view line : lines) EXPECT_NE(help.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tuq::cli
