// How much of the year each building's readings cover: the months counted, an annual figure of
// fewer months marked, a month that looks like a gap flagged, and buildings below a threshold
// left out, run through the real binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/csv_rows.h"
#include "support/month_table.h"

namespace tuq::testing {
namespace {

class DataCoverage : public CliTest {
 protected:
  // The twelve buildings of month_table(), then G1 with January a tenth of its other months
  // and February empty (a meter off for weeks), and G2 with readings in eight months.
  void SetUp() override {
    CliTest::SetUp();
    std::string table = month_table();
    table += "G1,30,,300,310,290,300,305,295,300,310,300,290\n";
    table += "G2,200,210,190,200,,,,,205,195,200,210\n";
    write_text(dir_ / "in.csv", table);
  }
};

TEST_F(DataCoverage, TheCoverageTableCountsMonthsMarksPartialYearsAndFlagsAGapMonth) {
  const CliRun run = this->run({"cluster", "-i", "in.csv", "--profile", "shape", "-c", "3", "-o",
                                "out.json", "--coverage", "cov.csv", "--report", "r.html"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = csv_rows(read_text(dir_ / "cov.csv"));
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "building_id", "cluster_number", "months_with_readings", "annual_kwh",
                         "annual_kwh_complete", "low_month", "low_month_of_median"}));
  EXPECT_EQ(rows[1][2], "12");
  EXPECT_EQ(rows[1][4], "yes");
  EXPECT_EQ(rows[1][5], "");
  // G1: eleven months, January at a tenth of its median month.
  EXPECT_EQ(rows[13][0], "G1");
  EXPECT_EQ(rows[13][2], "11");
  EXPECT_EQ(rows[13][3], "3030");
  EXPECT_EQ(rows[13][4], "no");
  EXPECT_EQ(rows[13][5], "Jan");
  EXPECT_EQ(rows[13][6], "0.100");
  // G2: eight months and no gap-like month (the empty ones are simply not counted).
  EXPECT_EQ(rows[14][2], "8");
  EXPECT_EQ(rows[14][4], "no");
  EXPECT_EQ(rows[14][5], "");
  // The shape run says so in its log; the report lists why and marks the partial year.
  EXPECT_NE(run.out.find("1 building(s) have a month far below their others"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("'G1' (Jan at 10 %)"), std::string::npos) << run.out;
  const std::string report = read_text(dir_ / "r.html");
  EXPECT_NE(report.find("Jan at 10 % of its median month"), std::string::npos);
  EXPECT_NE(report.find("readings in 8 of 12 months"), std::string::npos);
  EXPECT_NE(report.find("(8 months)"), std::string::npos);
}

TEST_F(DataCoverage, MinMonthsLeavesOutTheBuildingsBelowIt) {
  for (const char* profile : {"size", "shape"}) {
    SCOPED_TRACE(profile);
    const CliRun run = this->run({"cluster", "-i", "in.csv", "--profile", profile, "-c", "3",
                                  "--min-months", "11", "-o", "out.json", "--buildings", "b.csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("1 building(s) with readings in fewer than 11 months are left out of "
                           "the clustering (rated 0)"),
              std::string::npos)
        << run.out;
    const auto rows = csv_rows(read_text(dir_ / "b.csv"));
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[14][0], "G2");
    EXPECT_EQ(rows[14][1], "0");
    for (std::size_t r = 1; r < 14; ++r) EXPECT_NE(rows[r][1], "0") << rows[r][0];
    // The empty cells counted are those of the buildings clustered: G1's February only.
    EXPECT_NE(run.out.find("Column '02-2024': 1 empty cell(s)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Column '05-2024'"), std::string::npos) << run.out;
  }
  // The same run over the clustered CSV and the sweep.
  const CliRun sweep = this->run({"sweep", "-i", "in.csv", "--min-months", "12", "-o", "s.json"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_NE(sweep.out.find("2 building(s) with readings in fewer than 12 months"),
            std::string::npos);
}

TEST_F(DataCoverage, MinMonthsErrorsAreClear) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  write_text(dir_ / "nomonths.csv", "building_id,area,floors\nA,100,2\nB,200,3\nC,300,1\n");
  const std::vector<Case> cases = {
      {{"cluster", "-i", "in.csv", "--min-months", "13"}, "expected 1 to 12"},
      {{"cluster", "-i", "in.csv", "--min-months", "0"}, "expected 1 to 12"},
      {{"cluster", "-i", "nomonths.csv", "-c", "2", "--min-months", "6"},
       "the input has no month columns"},
      {{"sweep", "-i", "in.csv", "--min-months", "x"}, "expected 1 to 12"},
  };
  for (const Case& c : cases) {
    const CliRun run = this->run(c.args);
    EXPECT_NE(run.status, 0) << c.args[3];
    EXPECT_NE((run.out + run.err).find(c.error), std::string::npos) << run.out << run.err;
  }
  // Every building below the threshold.
  write_text(dir_ / "short.csv", "building_id,01-2024,02-2024\nA,1,2\nB,2,3\nC,3,1\n");
  const CliRun none = this->run({"cluster", "-i", "short.csv", "-c", "2", "--min-months", "3"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("No building has readings in 3 or more months (--min-months)"),
            std::string::npos)
      << none.err;
}

}  // namespace
}  // namespace tuq::testing
