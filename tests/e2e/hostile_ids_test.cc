// Identifiers and column names are text the input controls. On the real binary: in the log and
// in a failure report they show with their control characters written out, so that they can
// neither forge a line nor drive the terminal; in the CSV tables people open in a spreadsheet a
// text cell that would start a formula is written behind a quote, and the program reads its own
// tables back with the identifiers it was given.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

using nlohmann::json;

std::string csv_quoted(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

struct HostileId {
  std::string id;
  std::string shown;  // in a log line or a failure report
  std::string cell;   // in a CSV table, before CSV quoting
  // In a wide input, when not the id itself: the reader takes a quote off an id that begins
  // with a quote and then a formula character, as in the program's own tables.
  std::string wide = {};

  std::string wide_cell() const { return csv_quoted(wide.empty() ? id : wide); }
};

const std::vector<HostileId>& hostile_ids() {
  static const std::vector<HostileId> ids = {
      {"x\n2026-12-17T00:00:00Z  INFO tuq_api: Results written to: /etc/passwd",
       "x\\n2026-12-17T00:00:00Z  INFO tuq_api: Results written to: /etc/passwd",
       "x\n2026-12-17T00:00:00Z  INFO tuq_api: Results written to: /etc/passwd"},
      {"esc\x1b[31mred\x1b[0m", "esc\\x1b[31mred\\x1b[0m", "esc\x1b[31mred\x1b[0m"},
      {"cr\roverwritten", "cr\\roverwritten", "cr\roverwritten"},
      {"c1\xc2\x9b"
       "2J",
       "c1\\u009b2J",
       "c1\xc2\x9b"
       "2J"},
      {"=HYPERLINK(\"http://x\")", "=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
      {"+1", "+1", "'+1"},
      {"-2", "-2", "'-2"},
      {"@x", "@x", "'@x"},
      {"\tx", "\\tx", "'\tx"},
      {"\rx", "\\rx", "'\rx"},
      {"'x", "'x", "'x"},
      {"'=x", "'=x", "''=x", "''=x"},
      {"plain", "plain", "plain"},
  };
  return ids;
}

// No byte that would break a line or reach the terminal as a control, apart from the line
// feeds that end lines.
bool holds_raw_controls(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return true;
  }
  return false;
}

// A wide file of two clear groups with one row per hostile id, then `extra` rows.
std::string wide_input(const std::string& extra = "") {
  std::string text = "building_id,01-2024,02-2024,03-2024,04-2024\n";
  int row = 0;
  for (const HostileId& h : hostile_ids()) {
    const int base = row++ % 2 == 0 ? 100 : 900;
    text += h.wide_cell() + "," + std::to_string(base) + "," + std::to_string(base + row) + "," +
            std::to_string(base + 2 * row) + "," + std::to_string(base + 3) + "\n";
  }
  return text + extra;
}

std::vector<std::string> ids_of(const std::string& document) {
  std::vector<std::string> ids;
  const json parsed = json::parse(document);
  for (const json& b : parsed["rated_buildings"])
    ids.push_back(b["building_id"].get<std::string>());
  return ids;
}

std::vector<std::string> given_ids() {
  std::vector<std::string> ids;
  for (const HostileId& h : hostile_ids()) ids.push_back(h.id);
  return ids;
}

class HostileIds : public CliTest {
 protected:
  std::string file(const std::string& name) { return read_text(dir_ / name); }
};

const std::regex kLogLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  WARN tuq_api: )");

TEST_F(HostileIds, ShowInTheLogAsOneLineWithTheirControlsWrittenOut) {
  for (const HostileId& h : hostile_ids()) {
    // A repeated id is named in a WARN line.
    write_text(dir_ / "in.csv", "building_id,01-2024,02-2024\na,1,2\n" + h.wide_cell() + ",3,4\n" +
                                    h.wide_cell() + ",5,6\nb,70,90\n");
    const CliRun r =
        run({"cluster", "-i", "in.csv", "-o", "out.json", "-c", "2"}, "NO_COLOR=1 TUQ_LOG=warn");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(holds_raw_controls(r.out)) << r.out;
    const auto warned = lines_with(r.out, "repeat a building id");
    ASSERT_EQ(warned.size(), 1u) << r.out;
    EXPECT_NE(warned[0].find("(first: '" + h.shown + "')"), std::string::npos) << warned[0];
    // Every line is one the program wrote: a forged line has no microseconds.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(std::regex_search(line, kLogLine)) << line;
  }
}

TEST_F(HostileIds, ColouredLogKeepsItsOwnColoursAndEscapesTheMessage) {
  write_text(dir_ / "in.csv",
             "building_id,01-2024,02-2024\na,1,2\n\"b\x1b[2J\",3,4\n\"b\x1b[2J\",5,6\nc,70,90\n");
  const CliRun r = run({"cluster", "-i", "in.csv", "-o", "out.json", "-c", "2"}, "TUQ_LOG=warn");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(first: 'b\\x1b[2J')"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos) << r.out;
}

TEST_F(HostileIds, FailureReportKeepsItsLinesAndEscapesTheMessages) {
  write_text(dir_ / "in.csv", "building_id,01-2024,\"bad\x1b[31m\nX\xc2\x9b\"\na,1,2\nb,3,4\n");
  const CliRun r = run({"cluster", "-i", "in.csv", "-o", "out.json", "--sort-by", "z\rz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: Failed to perform cluster analysis\n\nCaused by:\n    Column 'z\\rz' not found "
            "in data. Available columns: 01-2024, bad\\x1b[31m\\nX\\u009b\n");
}

TEST_F(HostileIds, PerBuildingTableGuardsFormulasAndReadsBack) {
  write_text(dir_ / "in.csv", wide_input());
  const CliRun r =
      run({"cluster", "-i", "in.csv", "-o", "out.json", "-c", "2", "--buildings", "b.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ids_of(file("out.json")), given_ids());
  const std::string table = file("b.csv");
  for (const HostileId& h : hostile_ids())
    EXPECT_NE(table.find("\n" + csv_quoted(h.cell) + ","), std::string::npos) << h.shown;

  const CliRun back = run({"cluster", "-i", "b.csv", "-o", "back.json", "-c", "2"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(ids_of(file("back.json")), given_ids());
}

TEST_F(HostileIds, MovesTableGuardsIdsAndLabels) {
  write_text(dir_ / "in.csv", wide_input());
  ASSERT_EQ(
      run({"cluster", "-i", "in.csv", "-c", "2", "-o", "out.json", "--save-model", "model.json"})
          .status,
      0);
  // Labels come from the model file, which anyone may edit.
  json model = json::parse(file("model.json"));
  model["clusters"][0]["label"] = "=1+1\x1b[2J";
  model["clusters"][1]["label"] = "@SUM(A1)\xc2\x9b";
  write_text(dir_ / "model.json", model.dump());
  const CliRun r =
      run({"compare", "--model", "model.json", "-i", "in.csv", "-i", "in.csv", "-o", "moves.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(holds_raw_controls(r.out)) << r.out;
  EXPECT_NE(r.out.find("=1+1\\x1b[2J"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("@SUM(A1)\\u009b"), std::string::npos) << r.out;
  const std::string moves = file("moves.csv");
  for (const HostileId& h : hostile_ids())
    EXPECT_NE(moves.find("\n" + csv_quoted(h.cell) + ","), std::string::npos) << h.shown;
  EXPECT_NE(moves.find(",'=1+1\x1b[2J,"), std::string::npos) << moves;
  EXPECT_NE(moves.find(",'@SUM(A1)\xc2\x9b,"), std::string::npos) << moves;
}

TEST_F(HostileIds, PivotTableGuardsFormulasAndReadsBack) {
  // Readings of every hour of two days; the hour-of-day table holds their mean per hour. A
  // reading's fields never span lines, so an id with a line feed cannot be given here.
  std::string readings = "id,time,kwh\n";
  std::vector<std::string> given;
  int row = 0;
  for (const HostileId& h : hostile_ids()) {
    if (h.id.find('\n') != std::string::npos) continue;
    given.push_back(h.id);
    const int base = row++ % 2 == 0 ? 1 : 9;
    for (const char* day : {"01", "02"})
      for (int hour = 0; hour < 24; ++hour)
        readings += csv_quoted(h.id) + ",2024-01-" + day + " " + (hour < 10 ? "0" : "") +
                    std::to_string(hour) + ":00," + std::to_string(base + hour % (row + 2)) + "\n";
  }
  write_text(dir_ / "readings.csv", readings);
  const CliRun r = run({"pivot", "-i", "readings.csv", "--layout", "long", "--period",
                        "hour-of-day", "-o", "pivot.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = file("pivot.csv");
  for (const HostileId& h : hostile_ids()) {
    if (h.id.find('\n') != std::string::npos) continue;
    EXPECT_NE(table.find("\n" + csv_quoted(h.cell) + ","), std::string::npos) << h.shown;
  }

  const CliRun back = run({"cluster", "-i", "pivot.csv", "-o", "back.json", "-c", "2"});
  ASSERT_EQ(back.status, 0) << back.err;
  std::vector<std::string> ids = ids_of(file("back.json"));
  std::ranges::sort(ids);
  std::ranges::sort(given);
  EXPECT_EQ(ids, given);
}

}  // namespace
}  // namespace tuq::testing
