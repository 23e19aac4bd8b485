// The per-building table, the saved model with assign and compare, and the warning about
// mostly filled features, run through the real binary.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/csv_rows.h"

namespace tuq::testing {
namespace {

// The fixture with February and March of its third building left empty.
std::string with_gaps() {
  // Row 0 is the header and column 0 the id, so rows[3] is the third building and columns 2 and 3
  // are its February and March. The cells are joined again without quoting, so a cell holding a
  // comma would split in two.
  std::string text = read_text(std::string(TUQ_FIXTURES_DIR) + "/buildings24.csv");
  auto rows = csv_rows(text);
  rows[3][2] = "";
  rows[3][3] = "";
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + row[i];
    out += "\n";
  }
  return out;
}

class BuildingAnswers : public CliTest {};

// Row r of the table, row r of the input and entry r - 1 of the JSON result must describe the same
// building, as the JSON has no header entry. The expected ratio is worked out from the input, not
// taken from another output of the program.
TEST_F(BuildingAnswers, TableHasEveryBuildingWithItsOwnFigures) {
  write_text(dir_ / "in.csv", with_gaps());
  // The variable run hides the fixture's method of that name, even inside its own initialiser, so
  // the call needs this->.
  const CliRun run = this->run({"cluster", "-i", "in.csv", "--profile", "shape", "-c", "3", "-o",
                                "out.json", "--buildings", "b.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto input = csv_rows(read_text(dir_ / "in.csv"));
  const auto table = csv_rows(read_text(dir_ / "b.csv"));
  const auto result = nlohmann::json::parse(read_text(dir_ / "out.json"));
  ASSERT_EQ(table.size(), input.size());
  EXPECT_EQ(table[0], (std::vector<std::string>{"building_id", "cluster_number", "annual_kwh",
                                                "winter_summer_ratio", "peak_month", "silhouette",
                                                "distance_to_centre", "next_cluster",
                                                "distance_to_next", "filled_months"}));
  for (std::size_t r = 1; r < table.size(); ++r) {
    SCOPED_TRACE(table[r][0]);
    ASSERT_EQ(table[r].size(), 10u);
    EXPECT_EQ(table[r][0], input[r][0]);
    EXPECT_EQ(std::stoull(table[r][1]),
              result["rated_buildings"][r - 1]["ratings"].get<std::uint64_t>());
    // The ratio from the building's own row: Nov-Feb over Jun-Aug, present months only.
    double winter = 0, summer = 0;
    // Counts the winter months that have a value: the third building lacks February, so its winter
    // sum is divided by 3 rather than 4. The gaps leave June to August alone, so summer can divide
    // by a fixed 3.
    int winters = 0;
    for (int m : {11, 12, 1, 2})
      if (!input[r][m].empty()) winter += std::stod(input[r][m]), ++winters;
    for (int m : {6, 7, 8}) summer += std::stod(input[r][m]);
    EXPECT_DOUBLE_EQ(std::stod(table[r][3]), (winter / winters) / (summer / 3));
    EXPECT_EQ(table[r][9], r == 3 ? "2" : "0");
    EXPECT_FALSE(table[r][5].empty());                          // every building scored
    EXPECT_LE(std::stod(table[r][6]), std::stod(table[r][8]));  // own centre is the nearest
    EXPECT_NE(table[r][7], table[r][1]);
  }
}

// The model file must carry enough to repeat the whole result: assign gets the same input and the
// saved model, and its JSON and per-building table have to match those of the clustering byte for
// byte. A value rounded on its way through the model could show up here as a different distance.
TEST_F(BuildingAnswers, AssigningTheModelsOwnFileReproducesTheClustering) {
  write_text(dir_ / "in.csv", with_gaps());
  for (const std::string profile : {"size", "shape"}) {
    SCOPED_TRACE(profile);
    ASSERT_EQ(this->run({"cluster", "-i", "in.csv", "--profile", profile, "-c", "4", "-o", "c.json",
                         "--buildings", "cb.csv", "--save-model", "m.json"})
                  .status,
              0);
    const CliRun assigned = this->run({"assign", "-i", "in.csv", "--model", "m.json", "-o",
                                       "a.json", "--buildings", "ab.csv", "--report", "a.html"});
    ASSERT_EQ(assigned.status, 0) << assigned.err;
    EXPECT_EQ(read_text(dir_ / "a.json"), read_text(dir_ / "c.json"));
    EXPECT_EQ(read_text(dir_ / "ab.csv"), read_text(dir_ / "cb.csv"));
    const auto model = nlohmann::json::parse(read_text(dir_ / "m.json"));
    EXPECT_EQ(model["version"], 2);
    EXPECT_EQ(model["profile"], profile);
    EXPECT_FALSE(model["clusters"][0]["label"].get<std::string>().empty());
  }
}

// Hourly readings over three days of ten buildings in three daily shapes (night, office hours,
// evening) at different sizes, one reading missing and one building that never uses energy.
std::string daily_readings() {
  std::string text = "id,time,kwh\n";
  for (int b = 0; b < 10; ++b) {
    for (int day = 1; day <= 3; ++day) {
      for (int hour = 0; hour < 24; ++hour) {
        // Leaves out 13:00 on day 2 of b4, a busy hour for it since 4 % 3 is 1, so 719 of the 10 *
        // 3 * 24 readings remain.
        if (b == 4 && day == 2 && hour == 13) continue;
        // The remainder of b picks the shape: 0 is busy before 06:00, 1 from 08:00 up to 18:00 and
        // 2 from 17:00 up to 23:00.
        const bool busy = b % 3 == 0   ? hour < 6
                          : b % 3 == 1 ? hour >= 8 && hour < 18
                                       : hour >= 17 && hour < 23;
        // The factor 1 + b sets the building's size, and the small last term makes its days differ
        // slightly: b1 on day 1 at 09:00 uses 2 * 3.0 + 0.1 * (11 % 4) = 6.3. b9 gets a plain 0.0
        // without that term, so its total is exactly zero.
        const double kwh =
            b == 9 ? 0.0 : (1 + b) * (busy ? 3.0 : 1.0) + 0.1 * ((b + day + hour) % 4);
        text += fmt::format("b{},2024-03-{:02} {:02}:00,{}\n", b, day, hour, kwh);
      }
    }
  }
  return text;
}

TEST_F(BuildingAnswers, AssigningADailyModelsOwnReadingsReproducesTheClustering) {
  write_text(dir_ / "in.csv", daily_readings());
  // every_hour stays empty, so that pass adds no option and clusters on all 24 hours; the other
  // adds the two words of a --columns option with seven hours.
  const std::vector<std::string> every_hour, office_hours = {"--columns", "07,08,09,10,11,12,13"};
  for (const auto& columns : {every_hour, office_hours}) {
    SCOPED_TRACE(columns.size());
    std::vector<std::string> cluster = {
        "cluster", "-i",     "in.csv",  "--layout",    "long",   "--profile",    "daily", "-c", "3",
        "-o",      "c.json", "--stats", "--buildings", "cb.csv", "--save-model", "m.json"};
    cluster.insert(cluster.end(), columns.begin(), columns.end());
    const CliRun clustered = this->run(cluster);
    ASSERT_EQ(clustered.status, 0) << clustered.err;
    // assign gets no --columns in either pass, so for the office hours the outputs can match only
    // if the model file itself says which hours were used.
    const CliRun assigned =
        this->run({"assign", "-i", "in.csv", "--layout", "long", "--model", "m.json", "-o",
                   "a.json", "--stats", "--buildings", "ab.csv"});
    ASSERT_EQ(assigned.status, 0) << assigned.err;
    EXPECT_EQ(read_text(dir_ / "a.json"), read_text(dir_ / "c.json"));
    EXPECT_EQ(read_text(dir_ / "a.stats.json"), read_text(dir_ / "c.stats.json"));
    EXPECT_EQ(read_text(dir_ / "ab.csv"), read_text(dir_ / "cb.csv"));
    const auto model = nlohmann::json::parse(read_text(dir_ / "m.json"));
    EXPECT_EQ(model["shape_hours"].size(), columns.empty() ? 24u : 7u);
  }
}

// Two days of hourly readings of eight buildings of different sizes: the even ones busy in
// office hours (09:00 to 17:00), the odd ones in a short evening peak (18:00 to 21:00). From
// `moved` on, the even buildings keep the evening peak too.
std::string office_and_evening(int moved = 8) {
  std::string text = "id,time,kwh\n";
  for (int b = 0; b < 8; ++b) {
    // With the default of 8 every even building is an office; with 4 only b0 and b2 are, and b4
    // and b6 join the odd ones in the evening.
    const bool office = b % 2 == 0 && b < moved;
    for (int day = 1; day <= 2; ++day) {
      for (int hour = 0; hour < 24; ++hour) {
        const bool busy = office ? hour >= 9 && hour < 17 : hour >= 18 && hour < 21;
        // The factor 1 + b changes the size and not the shape: b2 uses 9 in its office hours and 3
        // otherwise, three times the figures of b0.
        const double kwh = (1 + b) * (busy ? (office ? 3.0 : 4.0) : 1.0);
        text += fmt::format("b{},2024-03-{:02} {:02}:00,{}\n", b, day, hour, kwh);
      }
    }
  }
  return text;
}

TEST_F(BuildingAnswers, DailyClustersAreLabelledByTheHoursThatSetThemApart) {
  write_text(dir_ / "old.csv", office_and_evening());
  write_text(dir_ / "new.csv", office_and_evening(4));
  ASSERT_EQ(this->run({"cluster", "-i", "old.csv", "--layout", "long", "--profile", "daily", "-c",
                       "2", "-o", "c.json", "--save-model", "m.json", "--report", "c.html"})
                .status,
            0);
  const auto result = nlohmann::json::parse(read_text(dir_ / "c.json"));
  const auto model = nlohmann::json::parse(read_text(dir_ / "m.json"));
  std::map<std::uint64_t, std::string> label;
  for (const auto& cluster : model["clusters"]) label[cluster["rating"]] = cluster["label"];
  // 16 office hours at 1 and 8 at 3 make a mean hour of 5/3; 21 at 1 and 3 at 4, one of 11/8.
  const std::string office = "daytime x1.8, 09-17", evening = "evening peak x2.9, 18:00";
  // Against those means the office label's factor is 3 / (5/3) = 1.8 and the evening label's 4 /
  // (11/8) = 2.909, shown as 2.9. The digit in an id such as b3 tells which of the two labels the
  // building should carry.
  for (const auto& building : result["rated_buildings"]) {
    const std::string id = building["building_id"];
    SCOPED_TRACE(id);
    EXPECT_EQ(label[building["ratings"]], (id[1] - '0') % 2 == 0 ? office : evening);
  }
  const std::string html = read_text(dir_ / "c.html");
  for (const std::string& text : {office, evening, std::string("Hour-of-day pattern")})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  EXPECT_EQ(html.find("no months"), std::string::npos);

  // The model is the one fitted to the old file. The order of the two -i options matters: columns
  // 2 and 4 of the moves hold a building's label in the first file and in the second.
  const CliRun run = this->run({"compare", "--model", "m.json", "--layout", "long", "-i", "old.csv",
                                "-i", "new.csv", "-o", "moves.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const auto& row : csv_rows(read_text(dir_ / "moves.csv"))) {
    if (row[0] == "building_id") continue;
    SCOPED_TRACE(row[0]);
    const int b = row[0][1] - '0';
    EXPECT_EQ(row[2], b % 2 == 0 ? office : evening);
    EXPECT_EQ(row[4], b % 2 == 0 && b < 4 ? office : evening);
  }
  EXPECT_NE(run.out.find(evening), std::string::npos) << run.out;
}

TEST_F(BuildingAnswers, ModelsPlaceOnlyWhatTheyCanReadAndOlderVersionsStillLoad) {
  write_text(dir_ / "in.csv", with_gaps());
  write_text(dir_ / "readings.csv", daily_readings());
  ASSERT_EQ(
      this->run({"cluster", "-i", "in.csv", "-o", "c.json", "--save-model", "size.json"}).status,
      0);
  ASSERT_EQ(this->run({"cluster", "-i", "readings.csv", "--layout", "long", "--profile", "daily",
                       "-o", "d.json", "--save-model", "daily.json"})
                .status,
            0);
  // A version 1 model is the same document without the hours of a daily shape.
  for (const std::string name : {"size", "daily"}) {
    // Makes two edited copies of each saved model, both without shape_hours: copy 1 claims version
    // 1, copy 2 claims version 2. The daily pair shows that the stated version decides which error
    // the missing hours give.
    auto model = nlohmann::json::parse(read_text(dir_ / (name + ".json")));
    model["version"] = 1;
    model.erase("shape_hours");
    write_text(dir_ / (name + "1.json"), model.dump(2));
    model["version"] = 2;
    write_text(dir_ / (name + "2.json"), model.dump(2));
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-i", "in.csv", "--model", "size1.json", "-o", "a.json"}, 0, ""},
      {{"-i", "in.csv", "--model", "daily.json"}, 1, "--layout long, slots or columns"},
      {{"-i", "readings.csv", "--layout", "long", "--model", "daily1.json"}, 1, "save it again"},
      {{"-i", "readings.csv", "--layout", "long", "--model", "daily2.json"},
       1,
       "'shape_hours' is missing"},
  };
  for (const Case& c : cases) {
    // Traces the model's file name, the argument after --model; every case has to hold that
    // option, or this would read past the end of its arguments.
    SCOPED_TRACE(*(std::ranges::find(c.args, "--model") + 1));
    std::vector<std::string> args = {"assign"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = this->run(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // An empty message is found at position 0 of any text, so the successful case passes this
    // check whatever it prints.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Only the first case names a.json, so this shows that the version 1 size model still gives the
  // same result as the clustering.
  EXPECT_EQ(read_text(dir_ / "a.json"), read_text(dir_ / "c.json"));
}

TEST_F(BuildingAnswers, AFileWithoutTheModelsFeaturesFailsNamingThem) {
  write_text(dir_ / "in.csv", with_gaps());
  ASSERT_EQ(this->run({"cluster", "-i", "in.csv", "-o", "c.json", "--save-model", "m.json"}).status,
            0);
  // Of the model's features this file has only 05-2024, so the error must name each of the others.
  write_text(dir_ / "other.csv", "building_id,05-2024,kwh\nx,1,2\ny,3,4\n");
  const CliRun run = this->run({"assign", "-i", "other.csv", "--model", "m.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("lacks"), std::string::npos) << run.err;
  const auto model = nlohmann::json::parse(read_text(dir_ / "m.json"));
  for (const auto& feature : model["features"]) {
    const std::string name = feature["name"];
    if (name == "05-2024") continue;
    EXPECT_NE(run.err.find("'" + name + "'"), std::string::npos) << name;
  }
  // This is well-formed JSON but no model, so parsing alone must not be enough for a file to be
  // accepted.
  write_text(dir_ / "bad.json", "{\"format\": \"something else\"}");
  EXPECT_EQ(this->run({"assign", "-i", "in.csv", "--model", "bad.json"}).status, 1);
}

TEST_F(BuildingAnswers, CompareCountsMovesAsThePerBuildingFilesSay) {
  write_text(dir_ / "old.csv", with_gaps());
  // The newer file: every other building's months moved by half a year (its summer and winter
  // swap), without the first building and with a new one.
  auto rows = csv_rows(with_gaps());
  std::string newer;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Row 1 is the first building, left out so that it exists only in the older file, as NEW1
    // exists only in the newer.
    if (r == 1) continue;
    auto row = rows[r];
    // Turns the twelve month cells by six, so July's value lands under January and January's under
    // July; the id and the cells after December stay. Row 3 is odd, so the two gaps are not moved.
    if (r > 0 && r % 2 == 0) std::rotate(row.begin() + 1, row.begin() + 7, row.begin() + 13);
    for (std::size_t i = 0; i < row.size(); ++i) newer += (i ? "," : "") + row[i];
    newer += "\n";
  }
  newer += "NEW1,1,2,3,4,5,6,7,8,9,10,11,12,78,6.5,7,6,12\n";
  write_text(dir_ / "new.csv", newer);
  ASSERT_EQ(this->run({"cluster", "-i", "old.csv", "--profile", "shape", "-c", "3", "--save-model",
                       "m.json", "-o", "c.json"})
                .status,
            0);
  // Assigning each file on its own with the same model gives the old and new cluster of each
  // building. From these the test builds the moves that compare must report in its table and its
  // summary.
  ASSERT_EQ(
      this->run({"assign", "-i", "old.csv", "--model", "m.json", "--buildings", "o.csv"}).status,
      0);
  ASSERT_EQ(
      this->run({"assign", "-i", "new.csv", "--model", "m.json", "--buildings", "n.csv"}).status,
      0);
  const CliRun run = this->run({"compare", "--model", "m.json", "-i", "old.csv", "-i", "new.csv",
                                "-o", "moves.csv", "--report", "moves.html"});
  ASSERT_EQ(run.status, 0) << run.err;

  std::map<std::string, std::string> old_rating;
  // The header row goes in too, under building_id, which is why the next loop has to skip that id
  // by name.
  for (const auto& row : csv_rows(read_text(dir_ / "o.csv"))) old_rating[row[0]] = row[1];
  std::map<std::pair<std::string, std::string>, int> want;
  int shared = 0, moved = 0;
  for (const auto& row : csv_rows(read_text(dir_ / "n.csv"))) {
    if (row[0] == "building_id" || !old_rating.contains(row[0])) continue;
    ++want[{old_rating[row[0]], row[1]}];
    ++shared;
    moved += old_rating[row[0]] != row[1];
  }
  std::map<std::pair<std::string, std::string>, int> got;
  const auto moves = csv_rows(read_text(dir_ / "moves.csv"));
  ASSERT_EQ(moves.size(), static_cast<std::size_t>(shared) + 1);
  for (std::size_t r = 1; r < moves.size(); ++r) {
    ++got[{moves[r][1], moves[r][3]}];
    EXPECT_EQ(moves[r][5], moves[r][1] == moves[r][3] ? "no" : "yes");
  }
  EXPECT_EQ(got, want);
  // Without a single move the counts could agree while no change was tested, so the swapped months
  // must move at least one building.
  EXPECT_GT(moved, 0);
  EXPECT_NE(run.out.find(std::to_string(shared) + " buildings in both files, " +
                         std::to_string(moved) + " changed cluster"),
            std::string::npos)
      << run.out;
  const std::string html = read_text(dir_ / "moves.html");
  EXPECT_NE(html.find("id=\"moves\""), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

TEST_F(BuildingAnswers, WarnsWhenAKeptFeatureIsMostlyFilled) {
  std::string text = "building_id,a,b\n";
  // Column a is empty in x0, x1 and x2, and the numbers expected below follow from that: 3 filled
  // values among 40 rows. Column b is complete and must give no warning.
  for (int r = 0; r < 40; ++r)
    text += "x" + std::to_string(r) + "," + (r < 3 ? std::string() : std::to_string(r * 7 % 13)) +
            "," + std::to_string(r * 5 % 11) + "\n";
  write_text(dir_ / "in.csv", text);
  const CliRun run = this->run({"cluster", "-i", "in.csv", "-c", "2", "-o", "o.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto warned = lines_with(run.err + run.out, "holds the column mean");
  ASSERT_EQ(warned.size(), 1u) << run.err;
  EXPECT_NE(warned[0].find("Feature 'a'"), std::string::npos);
  EXPECT_NE(warned[0].find("3 of 40"), std::string::npos);
  EXPECT_NE(warned[0].find("3 building(s) are placed by the filled value"), std::string::npos);
}

TEST_F(BuildingAnswers, SweepFiguresDoNotDependOnTheThreadCount) {
  write_text(dir_ / "in.csv", with_gaps());
  ASSERT_EQ(this->run({"sweep", "-i", "in.csv", "--max-clusters", "5", "-o", "one.json"},
                      "NO_COLOR=1 OMP_NUM_THREADS=1")
                .status,
            0);
  ASSERT_EQ(this->run({"sweep", "-i", "in.csv", "--max-clusters", "5", "-o", "two.json"},
                      "NO_COLOR=1 OMP_NUM_THREADS=2")
                .status,
            0);
  // The texts are compared whole, so even a last digit that changed with the order of parallel
  // sums would fail.
  EXPECT_EQ(read_text(dir_ / "one.json"), read_text(dir_ / "two.json"));
  const auto sweep = nlohmann::json::parse(read_text(dir_ / "one.json"));
  for (const auto& row : sweep["results"]) {
    EXPECT_TRUE(row["davies_bouldin"].is_number());
    EXPECT_TRUE(row["calinski_harabasz"].is_number());
    EXPECT_TRUE(row["stability"].is_number());
  }
}

}  // namespace
}  // namespace tuq::testing
