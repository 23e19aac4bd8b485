// The centres table: one row per cluster with its representative member and the centre's value
// of every clustered feature in the feature's units, run through the real binary.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cli_runner.h"
#include "support/csv_rows.h"
#include "support/month_table.h"

namespace tuq::testing {
namespace {

class Centres : public CliTest {};

TEST_F(Centres, ShapeCentresAreTheMembersMeanSharesAndNameTheNearestMember) {
  write_text(dir_ / "in.csv", month_table());
  const CliRun run = this->run({"cluster", "-i", "in.csv", "--profile", "shape", "-c", "3", "-o",
                                "out.json", "--buildings", "b.csv", "--centres", "c.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto centres = csv_rows(read_text(dir_ / "c.csv"));
  // One header row and three clusters; the 16 columns checked below are four leading ones and the
  // twelve month shares.
  ASSERT_EQ(centres.size(), 4u);
  EXPECT_EQ(centres[0][0], "cluster_number");
  EXPECT_EQ(centres[0][3], "representative");
  EXPECT_EQ(centres[0][4], "01-2024");
  ASSERT_EQ(centres[0].size(), 16u);

  // Each building's shares of its own mean month, and its cluster and distance.
  const auto input = csv_rows(read_text(dir_ / "in.csv"));
  const auto table = csv_rows(read_text(dir_ / "b.csv"));
  std::map<std::string, std::vector<double>> shares;
  for (std::size_t r = 1; r < input.size(); ++r) {
    double sum = 0.0;
    for (int m = 1; m <= 12; ++m) sum += std::stod(input[r][m]);
    // A share is the month over the building's mean month, so the twelve shares add up to 12: with
    // a yearly sum of 120, a month of 15 gives 15 * 12 / 120 = 1.5.
    for (int m = 1; m <= 12; ++m) shares[input[r][0]].push_back(std::stod(input[r][m]) * 12 / sum);
  }
  for (std::size_t c = 1; c < centres.size(); ++c) {
    SCOPED_TRACE(centres[c][0]);
    std::vector<double> mean(12, 0.0);
    int members = 0;
    std::string nearest;
    double nearest_distance = INFINITY;
    for (std::size_t r = 1; r < table.size(); ++r) {
      if (table[r][1] != centres[c][0]) continue;
      ++members;
      for (int m = 0; m < 12; ++m) mean[m] += shares[table[r][0]][m];
      // The strict comparison keeps the building that comes first in the table when two are
      // equally near, and the start at INFINITY lets the first member in whatever its distance.
      if (std::stod(table[r][6]) < nearest_distance) {
        nearest_distance = std::stod(table[r][6]);
        nearest = table[r][0];
      }
    }
    EXPECT_EQ(centres[c][2], std::to_string(members));
    EXPECT_EQ(centres[c][3], nearest);
    // The expected centre is the plain mean of the members' shares; the small tolerance covers
    // rounding in the two calculations.
    for (int m = 0; m < 12; ++m) EXPECT_NEAR(std::stod(centres[c][4 + m]), mean[m] / members, 1e-9);
  }
}

TEST_F(Centres, SizeCentresSitAmongTheirMembersAndOneClusterHasNone) {
  write_text(dir_ / "in.csv", month_table());
  ASSERT_EQ(this->run({"cluster", "-i", "in.csv", "-c", "4", "-o", "out.json", "--buildings",
                       "b.csv", "--centres", "c.csv"})
                .status,
            0);
  const auto centres = csv_rows(read_text(dir_ / "c.csv"));
  const auto table = csv_rows(read_text(dir_ / "b.csv"));
  ASSERT_EQ(centres.size(), 5u);
  // Back in kWh: each feature of a centre lies among its members' values of that column.
  const auto input = csv_rows(read_text(dir_ / "in.csv"));
  // The per-building table is used only for ids and clusters here, so this map leads from a
  // member's id to the input row with its own values.
  std::map<std::string, std::size_t> row_of;
  for (std::size_t r = 1; r < input.size(); ++r) row_of[input[r][0]] = r;
  for (std::size_t c = 1; c < centres.size(); ++c) {
    for (std::size_t f = 4; f < centres[c].size(); ++f) {
      // Finds the feature by its header name, as a column's place in the centres table need not be
      // its place in the input.
      const auto column = std::find(input[0].begin(), input[0].end(), centres[0][f]);
      ASSERT_NE(column, input[0].end()) << centres[0][f];
      const auto at = static_cast<std::size_t>(column - input[0].begin());
      // The bounds start the wrong way round, so the first member sets both, and a cluster without
      // members fails the check instead of passing it.
      double low = INFINITY, high = -INFINITY;
      for (std::size_t r = 1; r < table.size(); ++r)
        if (table[r][1] == centres[c][0]) {
          low = std::min(low, std::stod(input[row_of.at(table[r][0])][at]));
          high = std::max(high, std::stod(input[row_of.at(table[r][0])][at]));
        }
      const double value = std::stod(centres[c][f]);
      EXPECT_TRUE(value >= low && value <= high) << centres[c][0] << " " << centres[0][f];
    }
  }

  // A single cluster is refused as a whole when centres are asked for: the run fails, and neither
  // the centres table nor the JSON result may be left behind.
  const CliRun one =
      this->run({"cluster", "-i", "in.csv", "-c", "1", "-o", "one.json", "--centres", "one.csv"});
  EXPECT_EQ(one.status, 1);
  EXPECT_NE(one.err.find("A clustering of fewer than 2 clusters has no centres"), std::string::npos)
      << one.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "one.csv"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "one.json"));
}

}  // namespace
}  // namespace tuq::testing
