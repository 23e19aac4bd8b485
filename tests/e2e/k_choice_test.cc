// How a sweep chooses its k on the real binary: by stability for the profiles that cluster shapes,
// said in the table, the log, the document and the report; and the report's clusters listed with
// their members.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

using nlohmann::json;

// Thirty-six buildings of three yearly shapes (winter peak, summer peak, flat), twelve of each at
// sizes from 100 to 50,000 kWh a month, with a little noise.
std::string three_shapes_csv() {
  static constexpr double kShapes[3][12] = {
      {2.0, 1.8, 1.2, 0.8, 0.6, 0.5, 0.5, 0.5, 0.6, 0.9, 1.4, 1.9},
      {0.6, 0.6, 0.8, 1.0, 1.3, 1.6, 1.7, 1.5, 1.1, 0.8, 0.6, 0.6},
      {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}};
  std::string csv = "building_id";
  for (int m = 1; m <= 12; ++m) csv += fmt::format(",{:02}-2024", m);
  csv += '\n';
  for (int i = 0; i < 36; ++i) {
    const double size = 100.0 * std::pow(500.0, (i / 3) / 11.0);
    csv += fmt::format("B{:02}", i);
    for (int m = 0; m < 12; ++m)
      csv +=
          fmt::format(",{:.2f}", size * kShapes[i % 3][m] * (1.0 + 0.03 * std::sin(i * 7.0 + m)));
    csv += '\n';
  }
  return csv;
}

class SweepChoice : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    write_text(dir_ / "shapes.csv", three_shapes_csv());
  }
};

TEST_F(SweepChoice, ShapeSweepRecommendsTheBestStableKAndSaysWhy) {
  const CliRun sweep = run({"sweep", "-i", "shapes.csv", "--profile", "shape", "--max-clusters",
                            "6", "-o", "sweep.json", "--report", "sweep.html"},
                           "NO_COLOR=1 TUQ_LOG=info");
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const json document = json::parse(read_text(dir_ / "sweep.json"));
  EXPECT_EQ(document["recommended_clusters"], 3);
  const json& choice = document["k_choice"];
  EXPECT_EQ(choice["rule"], "highest silhouette among the k with stability >= 0.9");
  EXPECT_EQ(choice["stability_bar"], 0.9);
  EXPECT_EQ(choice["described_clusters"], 3);
  EXPECT_EQ(choice["set_aside"].size(), 4u);  // every k tried but 3
  const std::string reason = choice["reason"];
  EXPECT_TRUE(reason.starts_with("highest silhouette among the k with stability >= 0.9")) << reason;
  // The same words in the table, the log and the report.
  EXPECT_NE(sweep.out.find("Recommended k: 3 (" + reason), std::string::npos) << sweep.out;
  EXPECT_NE(sweep.out.find("INFO tuq_api: Choice of k: " + reason), std::string::npos) << sweep.out;
  std::string escaped = reason;
  escaped.replace(escaped.find(">="), 2, "&gt;=");
  const std::string page = read_text(dir_ / "sweep.html");
  EXPECT_NE(page.find("<p class=\"k-choice\">Recommended k = 3 (" + escaped), std::string::npos);
}

TEST_F(SweepChoice, SweepReportListsTheMembersOfEveryCluster) {
  for (const char* profile : {"size", "shape"}) {
    SCOPED_TRACE(profile);
    const CliRun sweep = run({"sweep", "-i", "shapes.csv", "--profile", profile, "--max-clusters",
                              "4", "--report", "sweep.html"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    const std::string page = read_text(dir_ / "sweep.html");
    const std::string members = page.substr(page.find("<section id=\"members\">"));
    EXPECT_EQ(members.find("no members"), std::string::npos);
    // Every building is listed once, under its cluster.
    for (int i = 0; i < 36; ++i)
      EXPECT_NE(members.find(fmt::format("<td>B{:02}</td>", i)), std::string::npos) << i;
  }
}

}  // namespace
}  // namespace tuq::testing
