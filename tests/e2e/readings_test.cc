// Meter readings on the real binary: the layouts made from one set of readings by the project's
// generator agree with each other and with sums taken independently, the daily profile finds
// planted shapes, and bad readings files fail with the cause named.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

using nlohmann::json;
using Table = std::map<std::string, std::vector<std::optional<double>>>;

// A CSV table split for comparison. The header cells in columns include the id column, while the
// values in rows leave the id out, so the value at index m belongs to the header cell at m + 1.
struct ReadTable {
  std::vector<std::string> columns;
  Table rows;
};

// Splits on bare commas without handling quotes, so it suits only tables whose ids and headers
// hold no comma. An id that comes twice keeps its last row, and a cell that does not start with a
// number makes std::stod throw, which fails the test.
ReadTable read_table(const std::string& text) {
  ReadTable table;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::istringstream header(line);
  for (std::string cell; std::getline(header, cell, ',');) table.columns.push_back(cell);
  while (std::getline(in, line)) {
    std::vector<std::optional<double>> values;
    // start stays on the comma before the next cell. For "A,,3" it is first 1, where the next
    // comma at 2 gives an empty cell, then 2, where no comma follows and the rest of the line,
    // "3", is the last cell. A line without a comma becomes an id with no values.
    std::size_t start = line.find(',');
    const std::string id = line.substr(0, start);
    while (start != std::string::npos) {
      const std::size_t end = line.find(',', start + 1);
      const std::string cell =
          line.substr(start + 1, end == std::string::npos ? end : end - start - 1);
      // An empty cell becomes nullopt rather than 0, so that a missing month and a month that adds
      // up to zero stay different. Walking the commas also keeps an empty last cell, which
      // splitting with getline would drop.
      values.push_back(cell.empty() ? std::nullopt : std::optional<double>(std::stod(cell)));
      start = end;
    }
    table.rows[id] = values;
  }
  return table;
}

// Groups of buildings that share a rating, independent of the rating numbers.
std::set<std::set<std::string>> partition(const std::string& document) {
  // The rating serves only as a key to collect ids and is dropped on return, so two documents that
  // number the same groups differently compare equal.
  std::map<int, std::set<std::string>> groups;
  const json parsed = json::parse(document);
  for (const json& b : parsed["rated_buildings"])
    groups[b["ratings"].get<int>()].insert(b["building_id"].get<std::string>());
  std::set<std::set<std::string>> out;
  for (auto& [rating, ids] : groups) out.insert(ids);
  return out;
}

// Runs the readings generator and the binary in one temporary directory, so a file the generator
// writes under a plain name can be given to the binary under the same name.
class Readings : public CliTest {
 protected:
  // Changes into the test directory first, because the callers pass relative output names. It
  // returns void since ASSERT_EQ needs that; a failed ASSERT_EQ leaves this helper only, not the
  // test that called it.
  void generate(const std::vector<std::string>& args) {
    std::string command =
        "cd " + shell_quote(dir_.string()) + " && python3 " + shell_quote(TUQ_READINGS_GENERATOR);
    for (const auto& a : args) command += " " + shell_quote(a);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string file(const std::string& name) { return read_text(dir_ / name); }
};

// A layout, the file the generator wrote it to, and the options that read it.
struct LayoutCase {
  // Serves as the value of --layout for both the generator and the binary, and as the stem of the
  // CSV file between them.
  std::string layout;
  std::vector<std::string> generate;
  std::vector<std::string> read;
};

// The generator writes one set of readings in three layouts and, as the wide layout, the monthly
// sums to expect. Each layout is pivoted and checked against those sums, then clustered both
// directly and through the pivoted table, and its groups are compared with those of the layout
// before.
TEST_F(Readings, LayoutsGiveTheSameTableAsIndependentSumsAndTheSameClusters) {
  // The seed and the other options here are shared by the truth and all layouts, which is what
  // makes their tables comparable. An option that changes the readings belongs here, not in a
  // single case.
  const std::vector<std::string> common = {"--buildings",    "15",  "--seed", "11",
                                           "--days",         "120", "--gap",  "--channel",
                                           "--missing-rate", "0.03"};
  const std::vector<LayoutCase> cases = {
      {"long", {"--shuffle", "--repeats", "7"}, {"--filter", "channel=import"}},
      {"slots",
       {"--interval-end", "--title"},
       {"--skip-lines", "1", "--date", "date", "--filter", "category=GC", "--time-format",
        "%d/%m/%Y", "--interval-label", "end"}},
      {"columns", {}, {"--filter", "channel=import"}},
  };
  std::vector<std::string> truth_args = common;
  for (const char* a : {"--layout", "wide", "--out", "truth.csv"}) truth_args.emplace_back(a);
  generate(truth_args);
  const ReadTable truth = read_table(file("truth.csv"));
  ASSERT_EQ(truth.columns.size(), 5u);  // building_id and four months
  // The gap leaves February of every third building under the coverage: missing, not small.
  ASSERT_FALSE(truth.rows.at("B0001")[1].has_value());

  // Empty during the first layout, which has nothing to compare with. After that it holds the
  // groups of the previous layout, so equality from one to the next covers all three.
  std::optional<std::set<std::set<std::string>>> clusters;
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.layout);
    std::vector<std::string> gen = common;
    gen.insert(gen.end(), {"--layout", c.layout, "--out", c.layout + ".csv"});
    gen.insert(gen.end(), c.generate.begin(), c.generate.end());
    generate(gen);
    // Shared by the pivot and the cluster command below, so that both read the file in the same
    // way.
    std::vector<std::string> read = {"-i", c.layout + ".csv", "--layout", c.layout};
    read.insert(read.end(), c.read.begin(), c.read.end());

    std::vector<std::string> pivot = {"pivot", "-o", "pivot.csv"};
    pivot.insert(pivot.end(), read.begin(), read.end());
    const CliRun pivoted = run(pivot);
    ASSERT_EQ(pivoted.status, 0) << pivoted.err;
    // The gap hits every third of the 15 buildings, hence 5, and the message must come as one line
    // for the whole run, not one per building.
    EXPECT_EQ(lines_with(pivoted.out, "month(s) of 5 building(s) have readings for less").size(),
              1u)
        << pivoted.out;
    // Kept as text because the run with one thread overwrites pivot.csv and is then compared with
    // it byte for byte.
    const std::string pivot_text = file("pivot.csv");
    const ReadTable table = read_table(pivot_text);
    EXPECT_EQ(table.columns, truth.columns);
    // With equal row counts and every true id looked up below, the table can hold no extra
    // building either.
    ASSERT_EQ(table.rows.size(), truth.rows.size());
    for (const auto& [id, expected] : truth.rows) {
      const auto& got = table.rows.at(id);
      ASSERT_EQ(got.size(), expected.size()) << id;
      for (std::size_t m = 0; m < expected.size(); ++m) {
        // A month must be missing in both tables or in neither; a small sum in place of a missing
        // month fails here before any value is compared.
        ASSERT_EQ(got[m].has_value(), expected[m].has_value()) << id << " month " << m;
        if (expected[m]) {
          // The tolerance is relative, since the sums may add the readings in another order: an
          // expected 1500 allows a difference of 0.0000015, and an expected 0 allows none.
          EXPECT_NEAR(*got[m], *expected[m], 1e-9 * std::abs(*expected[m])) << id;
        }
      }
    }
    // The same table whatever the number of threads.
    const CliRun one_thread = run(pivot, "NO_COLOR=1 OMP_NUM_THREADS=1");
    ASSERT_EQ(one_thread.status, 0);
    EXPECT_EQ(file("pivot.csv"), pivot_text);

    // Clustering the readings is clustering the table pivot wrote.
    std::vector<std::string> cluster = {"cluster", "-c", "3", "-o", "readings.json"};
    cluster.insert(cluster.end(), read.begin(), read.end());
    ASSERT_EQ(run(cluster).status, 0);
    // No --layout is given, so the pivoted table is read as an ordinary wide file. The two
    // documents must then match as text, not only in their groups.
    ASSERT_EQ(run({"cluster", "-i", "pivot.csv", "-c", "3", "-o", "pivot.json"}).status, 0);
    EXPECT_EQ(file("readings.json"), file("pivot.json"));
    const auto groups = partition(file("readings.json"));
    if (clusters) {
      EXPECT_EQ(groups, *clusters);
    }
    clusters = groups;
  }
}

// The labels the generator writes say which shape it gave to each building. The clusters must
// equal those groups exactly, so a single misplaced building fails the test.
TEST_F(Readings, DailyProfileSeparatesThreePlantedShapesAtAnySize) {
  for (const int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    // Gives 16, 23 and 30 buildings for the seeds 1, 2 and 3, so the size changes together with
    // the data.
    const int buildings = 9 + seed * 7;
    generate({"--layout", "long", "--buildings", std::to_string(buildings), "--seed",
              std::to_string(seed), "--days", "21", "--interval", "15", "--out", "daily.csv",
              "--labels", "labels.csv"});
    const CliRun ran =
        run({"cluster", "-i", "daily.csv", "--layout", "long", "--profile", "daily", "-c", "3"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Without -o the document goes to standard output after other text, so it is cut out from the
    // first brace that ends a line.
    const std::string document = ran.out.substr(ran.out.find("{\n"));
    std::map<std::string, std::set<std::string>> planted;
    std::istringstream labels(file("labels.csv"));
    std::string line;
    std::getline(labels, line);
    // A label row is an id, a comma and a shape: the part after the comma picks the group and the
    // part before it joins that group.
    while (std::getline(labels, line))
      planted[line.substr(line.find(',') + 1)].insert(line.substr(0, line.find(',')));
    std::set<std::set<std::string>> expected;
    for (auto& [shape, ids] : planted) expected.insert(ids);
    EXPECT_EQ(partition(document), expected);
  }
}

struct BadCase {
  std::string name;
  std::string csv;
  // Added after "cluster -i in.csv", so a case states only what differs from a plain run.
  std::vector<std::string> args;
  // In the cases below, 2 goes with options that are invalid or do not fit together, and 1 with
  // runs refused for other causes, such as the contents of the file.
  int status;
  // A part of the expected error text, searched for in standard error, so it need not be the whole
  // message.
  std::string message;
};

TEST_F(Readings, BadReadingsFailWithTheirCause) {
  const std::string good = "id,time,kwh\nA,2024-01-01 00:00,1\nA,2024-01-01 00:30,2\n";
  const std::vector<BadCase> cases = {
      {"no such column",
       good,
       {"--layout", "long", "--value", "energy"},
       1,
       "Column 'energy' not found in the header on line 1 (columns: id, time, kwh)"},
      {"unreadable time",
       good + "A,31/01/2024 01:00,3\n",
       {"--layout", "long"},
       1,
       "Line 4: cannot read the time '31/01/2024 01:00' in column 'time'"},
      {"text values",
       good + "A,2024-01-01 01:00,1.5 kWh\n",
       {"--layout", "long"},
       1,
       "Line 4: the value '1.5 kWh' in column 'kwh' is not a number"},
      {"mistyped year",
       good + "A,0024-01-01 01:00,3\n",
       {"--layout", "long"},
       1,
       "Building 'A' has readings more than 100 years apart (2024-01-01 00:00 and 0024-01-01 "
       "01:00): check the times"},
      {"filter matching nothing",
       good,
       {"--layout", "long", "--filter", "id=B"},
       1,
       "No row has 'B' in column 'id' (--filter)"},
      {"daily readings for a daily profile",
       "id,day,kwh\nA,2024-01-01,5\nA,2024-01-02,6\nA,2024-01-03,7\n",
       {"--layout", "long", "--profile", "daily"},
       1,
       "Building 'A' has a reading every 1440 minutes: an hour-of-day profile needs readings "
       "of an hour or finer"},
      {"no slot columns",
       "id,date,total\nA,2024-01-01,5\n",
       {"--layout", "slots"},
       1,
       "has no slot column"},
      {"semicolons in the default layout",
       "building_id;01-2024;02-2024\nA;1,5;2\n",
       {},
       1,
       "The header is one field holding ';'"},
      {"clustered CSV of readings",
       good,
       {"--layout", "long", "-o", "out.csv"},
       1,
       "The clustered CSV copies the input's rows"},
      {"unknown layout", good, {"--layout", "tall"}, 2, "invalid layout 'tall'"},
      {"daily profile of a wide file",
       good,
       {"--profile", "daily"},
       2,
       "daily needs meter readings"},
      {"reading option on a wide file", good, {"--filter", "id=A"}, 2, "applies to meter readings"},
      {"option of another layout",
       good,
       {"--layout", "columns", "--id", "id"},
       2,
       "applies to --layout long and slots"},
      {"decimal comma with commas",
       good,
       {"--layout", "long", "--decimal-comma"},
       2,
       "needs another field separator"},
      {"time format without a month",
       good,
       {"--layout", "long", "--time-format", "%Y-%d"},
       2,
       "invalid time format"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(dir_ / "in.csv", c.csv);
    std::vector<std::string> args = {"cluster", "-i", "in.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun ran = run(args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
  }
}

// Building A adds 1,5 and 2,25 to 3.75. Of the two rows of B one is NaN, which counts as missing
// and leaves 4. Coverage is set to 0 because two half hours are far less than a month.
TEST_F(Readings, DecimalCommasAndOffsetsAreRead) {
  // The clock time as written counts, whatever the offset: 23:30+02:00 is still in January.
  write_text(dir_ / "in.csv",
             "title line\nid;time;kwh\nA;2024-01-31T23:30:00+02:00;1,5\nA;2024-01-31T23:00Z;"
             "2,25\nB;2024-01-31 23:00;NaN\nB;2024-01-31 23:30;4\n");
  const CliRun ran =
      run({"pivot", "-i", "in.csv", "--layout", "long", "--delimiter", ";", "--decimal-comma",
           "--skip-lines", "1", "--min-coverage", "0", "-o", "out.csv"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(file("out.csv"), "building_id,01-2024\nA,3.75\nB,4\n");
}

TEST_F(Readings, WideFileWithSemicolonsAndDecimalCommasReadsAsTheCommaFile) {
  std::string commas = "building_id,01-2024,02-2024,03-2024\n";
  std::string semicolons = "exported table\nbuilding_id;01-2024;02-2024;03-2024\n";
  for (int i = 0; i < 12; ++i) {
    // The factors give whole and fractional values. For i = 5, b is 15.5 and c is 3.25, which the
    // second file holds as 15,5 and 3,25.
    const double a = 10.0 + i * (i % 3), b = 20.5 - i, c = 3.25 * (i % 4);
    commas += fmt::format("B{},{},{},{}\n", i, a, b, c);
    std::string row = fmt::format("B{};{};{};{}\n", i, a, b, c);
    // Replacing over the whole row is enough because its ids and separators hold no point.
    std::ranges::replace(row, '.', ',');
    semicolons += row;
  }
  write_text(dir_ / "commas.csv", commas);
  write_text(dir_ / "semicolons.csv", semicolons);
  ASSERT_EQ(run({"cluster", "-i", "commas.csv", "-c", "3", "-o", "a.json"}).status, 0);
  const CliRun ran = run({"cluster", "-i", "semicolons.csv", "-c", "3", "--delimiter", ";",
                          "--decimal-comma", "--skip-lines", "1", "-o", "b.json"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Equal text shows that the separator, the decimal sign and the skipped title leave no trace in
  // the result.
  EXPECT_EQ(file("a.json"), file("b.json"));
}

TEST_F(Readings, WideFileOfReadingsIsWarnedAboutOrRefused) {
  // The first repeat in file order is named, whichever identifier was seen first.
  const std::array<std::array<std::string, 3>, 2> repeats = {{
      {"ids.csv", "building_id,01-2024\nA,1\nB,2\nA,3\nB,4\n",
       "2 row(s) repeat a building id of an earlier row (first: 'A')"},
      {"later.csv", "building_id,01-2024\nZ,1\nY,2\nX,3\nY,4\nZ,5\nZ,6\n",
       "3 row(s) repeat a building id of an earlier row (first: 'Y')"},
  }};
  // The warning counts rows, not ids: in later.csv Y comes back once and Z twice, which makes 3. Y
  // is named because its second row comes before that of Z.
  for (const auto& [name, text, warning] : repeats) {
    write_text(dir_ / name, text);
    const CliRun repeated = run({"cluster", "-i", name, "-c", "2"});
    EXPECT_EQ(lines_with(repeated.out, warning).size(), 1u) << repeated.out;
  }
  write_text(dir_ / "times.csv", "time,B1,B2\n2024-01-01 00:00,1,2\n2024-01-01 01:00,3,1\n");
  // Times for ids are no buildings at all: the run fails, naming the layouts that fit.
  const CliRun times = run({"cluster", "-i", "times.csv", "-c", "2", "-o", "times.json"});
  EXPECT_EQ(times.status, 1);
  EXPECT_NE(times.err.find("The first column holds times, not building ids (first: "
                           "'2024-01-01 00:00'): a row is a time. Read one time a row with a "
                           "column per building with --layout columns"),
            std::string::npos)
      << times.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "times.json"));
}

}  // namespace
}  // namespace tuq::testing
