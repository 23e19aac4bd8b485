// The typical-days profile through the real binary: it tells an office from a school that
// open the same hours on the days they are open, where the one mean day of the daily profile
// cannot; its table is what pivot writes, and its saved model places the buildings again.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

constexpr int kBuildings = 8;  // o0..o3 offices, s0..s3 schools

// 2024 hourly, long layout. Both open 08-18 on weekdays and are empty on weekends; the schools
// are empty in their holidays too (Easter, summer, Christmas). Half of each kind runs a higher
// daytime plateau, so the one mean day splits them by plateau, not by kind.
std::string readings() {
  std::string text = "building,time,kwh\n";
  const auto in_holiday = [](int month, int day) {
    return (month == 4 && day <= 12) || (month == 7 && day >= 22) || month == 8 ||
           (month == 12 && day >= 20);
  };
  const int days_in[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int b = 0; b < kBuildings; ++b) {
    const bool school = b >= kBuildings / 2;
    const std::string id = fmt::format("{}{}", school ? 's' : 'o', b % (kBuildings / 2));
    const double plateau = b % 2 == 0 ? 2.5 : 4.0;
    int weekday = 0;  // 2024-01-01 was a Monday
    for (int month = 1; month <= 12; ++month)
      for (int day = 1; day <= days_in[month - 1]; ++day, weekday = (weekday + 1) % 7) {
        const bool open = weekday < 5 && !(school && in_holiday(month, day));
        for (int hour = 0; hour < 24; ++hour) {
          const double kwh =
              open ? (hour >= 8 && hour < 18 ? plateau : 1.0) + 0.01 * ((b + day + hour) % 3) : 0.0;
          text += fmt::format("{},2024-{:02}-{:02} {:02}:00,{}\n", id, month, day, hour, kwh);
        }
      }
  }
  return text;
}

// The buildings table's cluster of each building.
std::map<std::string, std::string> clusters_of(const std::string& table) {
  std::map<std::string, std::string> cluster;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const std::size_t a = line.find(','), b = line.find(',', a + 1);
    cluster[line.substr(0, a)] = line.substr(a + 1, b - a - 1);
  }
  return cluster;
}

// Whether the clusters are the kinds: every office in one, every school in the other.
bool kinds_apart(const std::map<std::string, std::string>& cluster) {
  std::set<std::string> offices, schools;
  for (const auto& [id, c] : cluster) (id[0] == 'o' ? offices : schools).insert(c);
  return offices.size() == 1 && schools.size() == 1 && offices != schools;
}

class TypicalDaysRun : public CliTest {};

TEST_F(TypicalDaysRun, TellsAnOfficeFromASchoolWhereTheMeanDayCannot) {
  write_text(dir_ / "r.csv", readings());
  write_text(dir_ / "holidays.txt", "2024-12-26\n2024-05-27\n");
  for (const auto& [profile, apart] : {std::pair{"typical-days", true}, {"daily", false}}) {
    SCOPED_TRACE(profile);
    std::vector<std::string> args = {
        "cluster", "-i",       "r.csv",  "--layout",    "long",  "-c",
        "2",       "-o",       "c.json", "--buildings", "b.csv", "--save-model",
        "m.json",  "--report", "r.html", "--profile",   profile};
    if (apart) args.insert(args.end(), {"--holidays", "holidays.txt"});
    const CliRun ran = run(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    const auto cluster = clusters_of(read_text(dir_ / "b.csv"));
    ASSERT_EQ(cluster.size(), static_cast<std::size_t>(kBuildings));
    EXPECT_EQ(kinds_apart(cluster), apart);
    const std::string report = read_text(dir_ / "r.html");
    EXPECT_EQ(report.find("id=\"typical-days\"") != std::string::npos, apart);
    if (!apart) continue;
    // Every cluster shows its eight typical days.
    EXPECT_NE(report.find("data-chart=\"typical-days-2\""), std::string::npos);
    EXPECT_NE(report.find("Jun-Aug weekend"), std::string::npos);

    // The saved model keeps its holidays and places the same readings in the same clusters.
    EXPECT_EQ(nlohmann::json::parse(read_text(dir_ / "m.json"))["holidays"],
              nlohmann::json::parse(R"(["2024-05-27", "2024-12-26"])"));
    const CliRun placed = run({"assign", "--model", "m.json", "-i", "r.csv", "--layout", "long",
                               "-o", "a.json", "--buildings", "a.csv"});
    ASSERT_EQ(placed.status, 0) << placed.err;
    EXPECT_EQ(clusters_of(read_text(dir_ / "a.csv")), cluster);
  }
}

TEST_F(TypicalDaysRun, PivotWritesTheTypicalDaysAndHolidaysCountAsWeekendDays) {
  // Monday 1 and Tuesday 2 January 2024; the Monday a holiday.
  std::string text = "building,time,kwh\n";
  for (int day = 1; day <= 2; ++day)
    for (int hour = 0; hour < 24; ++hour)
      text += fmt::format("b,2024-01-{:02} {:02}:00,{}\n", day, hour, day);
  write_text(dir_ / "r.csv", text);
  write_text(dir_ / "holidays.txt", "2024-01-01\n");
  for (const auto& [holidays, weekday, weekend] :
       {std::tuple{false, "1.5", ""}, std::tuple{true, "2", "1"}}) {
    std::vector<std::string> args = {"pivot",    "-i",           "r.csv", "--layout", "long",
                                     "--period", "typical-days", "-o",    "p.csv"};
    if (holidays) args.insert(args.end(), {"--holidays", "holidays.txt"});
    const CliRun ran = run(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::istringstream lines(read_text(dir_ / "p.csv"));
    std::string header, row;
    std::getline(lines, header);
    std::getline(lines, row);
    EXPECT_TRUE(header.starts_with("building_id,Dec-Feb weekday 00,Dec-Feb weekday 01,")) << header;
    EXPECT_TRUE(header.ends_with(",Sep-Nov weekend 23")) << header;
    // 24 weekday hours, then 24 weekend hours, then the other seasons' (no readings).
    std::vector<std::string> cells;
    std::istringstream fields(row);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    cells.resize(1 + 192);
    EXPECT_EQ(cells[1], weekday);
    EXPECT_EQ(cells[24], weekday);
    EXPECT_EQ(cells[25], weekend);
    EXPECT_EQ(cells[100], "");
  }
}

TEST_F(TypicalDaysRun, HolidaysAreRefusedWhereNoTypicalDayIsMade) {
  write_text(dir_ / "r.csv", "building,time,kwh\nb,2024-01-01 00:00,1\n");
  write_text(dir_ / "bad.txt", "2024-01-01\n1 May\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  for (const Case& c : {
           Case{{"cluster", "-i", "r.csv", "--layout", "long", "--profile", "daily", "--holidays",
                 "bad.txt"},
                2,
                "applies to --profile typical-days"},
           Case{
               {"pivot", "-i", "r.csv", "--layout", "long", "-o", "p.csv", "--holidays", "bad.txt"},
               2,
               "applies to --period typical-days"},
           Case{{"cluster", "-i", "r.csv", "--layout", "long", "--profile", "typical-days",
                 "--holidays", "bad.txt"},
                1,
                "Line 2 of the holiday list"},
           Case{{"cluster", "-i", "r.csv", "--profile", "typical-days"},
                2,
                "typical-days needs meter readings"},
       }) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const CliRun ran = run(c.args);
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_NE(ran.err.find(c.message), std::string::npos) << ran.err;
  }
}

}  // namespace
}  // namespace tuq::testing
