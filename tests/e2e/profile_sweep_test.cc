// The shape profile, the sweep over k, the warnings about the input and the small traps, on
// the real binary.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/cli_runner.h"

namespace tuq::testing {
namespace {

using nlohmann::json;

// Ends without a newline, so callers can append further columns: the test table adds
// annual_consumption, and the rating test compares a written header against it.
std::string month_header() {
  std::string header = "building_id";
  for (int m = 1; m <= 12; ++m) header += fmt::format(",{:02}-2024", m);
  return header;
}

// Forty buildings of two yearly shapes (a winter peak and a summer peak), each shape at twenty
// sizes from 10 to 100,000 kWh a month: size classes cut across the shapes.
std::string two_shapes_csv() {
  // Factors on a building's size, one for each month from January. They average about 1.06 for
  // winter and 1.01 for summer, so size is close to the mean month.
  static constexpr double kWinter[] = {2.0, 1.8, 1.2, 0.8, 0.6, 0.5, 0.5, 0.5, 0.6, 0.9, 1.4, 1.9};
  static constexpr double kSummer[] = {0.7, 0.7, 0.8, 1.0, 1.2, 1.4, 1.5, 1.4, 1.1, 0.9, 0.7, 0.7};
  std::string csv = month_header() + ",annual_consumption\n";
  for (int i = 0; i < 40; ++i) {
    // The integer division i / 2 gives rows 0 and 1 the same size, rows 2 and 3 the next, and so
    // on, so each size occurs once in each shape. The exponent runs from 1 at i = 0 to 5 at i =
    // 38, which gives 10 up to 100,000.
    const double size = std::pow(10.0, 1.0 + 4.0 * (i / 2) / 19.0);
    // Ranges from 0.98 to 1.02: row 0 gives 0 - 2 and so 0.98, row 1 gives 7 % 5 - 2 = 0 and so
    // 1.00, row 2 gives 14 % 5 - 2 = 2 and so 1.02.
    const double jitter = 1.0 + 0.01 * ((i * 7) % 5 - 2);
    const double* shape = i % 2 == 0 ? kWinter : kSummer;
    csv += fmt::format("B{:02}", i);
    double annual = 0.0;
    for (int m = 0; m < 12; ++m) {
      // Only months 01, 04, 07 and 10 get the jitter. Applied to the whole row it would cancel
      // once values are taken over the building's own mean, and rows of one shape would differ by
      // rounding alone.
      const double v = size * shape[m] * (m % 3 == 0 ? jitter : 1.0);
      annual += v;
      csv += fmt::format(",{:.2f}", v);
    }
    csv += fmt::format(",{:.2f}\n", annual);
  }
  return csv;
}

// Rating of every building in a result document, in input order.
std::vector<int> ratings(const json& document) {
  std::vector<int> out;
  for (const auto& b : document["rated_buildings"]) out.push_back(b["ratings"].get<int>());
  return out;
}

// Whether each rating holds buildings of one shape only (even rows winter, odd rows summer).
bool clusters_follow_shape(const std::vector<int>& rated) {
  std::map<int, std::set<int>> shapes_of;
  for (std::size_t i = 0; i < rated.size(); ++i) shapes_of[rated[i]].insert(int(i % 2));
  for (const auto& [rating, shapes] : shapes_of)
    if (shapes.size() > 1) return false;
  return true;
}

class ProfileAndSweep : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    write_text(dir_ / "shapes.csv", two_shapes_csv());
  }
};

// Both runs use the same table and k. Each size is shared by a winter and a summer row, so a
// grouping by size has to mix the shapes, while one by shape has to separate rows 0 and 1.
TEST_F(ProfileAndSweep, ShapeProfileGroupsByShapeWhereSizeGroupsBySize) {
  const CliRun size = run({"cluster", "-i", "shapes.csv", "-c", "2", "-o", "size.json"});
  ASSERT_EQ(size.status, 0) << size.err;
  EXPECT_FALSE(clusters_follow_shape(ratings(json::parse(read_text(dir_ / "size.json")))));

  const CliRun shape = run({"cluster", "-i", "shapes.csv", "-c", "2", "--profile", "shape", "-o",
                            "shape.json", "--stats"});
  ASSERT_EQ(shape.status, 0) << shape.err;
  const json document = json::parse(read_text(dir_ / "shape.json"));
  const std::vector<int> rated = ratings(document);
  EXPECT_TRUE(clusters_follow_shape(rated));
  EXPECT_NE(rated[0], rated[1]);
  // Only the twelve months are features; the summaries keep their kWh.
  EXPECT_EQ(lines_with(shape.out, "Features: 12 of 12 profile columns").size(), 1u) << shape.out;
  // A month over the building's own mean lies roughly between 0.5 and 2, so a mean above 1000 can
  // only come from the kWh values.
  EXPECT_GT(document["summary"]["cluster_1"]["mean_cooling"].get<double>(), 1000.0);
  // The statistics go beside the result, under its name with .stats.json in place of .json.
  const json stats = json::parse(read_text(dir_ / "shape.stats.json"));
  EXPECT_EQ(stats["profile"], "shape");
}

TEST_F(ProfileAndSweep, BuildingsWithoutShapeAreLeftOutAndRatedZero) {
  // NOMONTHS has twelve empty months but an annual value, ZERO has a number in every cell but a
  // mean of 0 to divide by. Neither has a shape, each for its own reason.
  write_text(dir_ / "gaps.csv",
             two_shapes_csv() + "NOMONTHS,,,,,,,,,,,,,500\n" + "ZERO,0,0,0,0,0,0,0,0,0,0,0,0,0\n");
  const CliRun r =
      run({"cluster", "-i", "gaps.csv", "-c", "2", "--profile", "shape", "-o", "out.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      lines_with(r.out, "2 building(s) without month values or with a mean month of 0").size(), 1u)
      << r.out;
  const std::string csv = read_text(dir_ / "out.csv");
  // The row comes back with its empty cells still empty, and only the rating 0 is added at the
  // end.
  EXPECT_NE(csv.find("NOMONTHS,,,,,,,,,,,,,500,0\n"), std::string::npos);
  EXPECT_NE(csv.find("ZERO,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"), std::string::npos);
}

// Runs the sweep once, then cluster for each k with the same profile, and compares the silhouette
// in three places: the cluster log, the sweep's table and the sweep's document.
TEST_F(ProfileAndSweep, SweepScoresEveryKAsClusterDoes) {
  const CliRun sweep = run({"sweep", "-i", "shapes.csv", "--profile", "shape", "--max-clusters",
                            "4", "-o", "sweep.json"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const json document = json::parse(read_text(dir_ / "sweep.json"));
  // k runs from 2 to 4, so there are three results and the one for k sits at index k - 2. The
  // assertion stops the test before the loop indexes a shorter list.
  ASSERT_EQ(document["results"].size(), 3u);
  EXPECT_EQ(document["recommended_clusters"], 2);
  EXPECT_EQ(lines_with(sweep.out, "Recommended k: 2 (highest silhouette among the k with stability")
                .size(),
            1u)
      << sweep.out;

  for (int k = 2; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const CliRun cluster = run({"cluster", "-i", "shapes.csv", "--profile", "shape", "-c",
                                std::to_string(k), "-o", "c.json"});
    ASSERT_EQ(cluster.status, 0) << cluster.err;
    const auto logged = lines_with(cluster.out, "Silhouette score: ");
    ASSERT_EQ(logged.size(), 1u);
    // Skips the seven characters of "score: " and keeps the rest of the line as text, so the table
    // can be searched for exactly the same digits.
    const std::string digits = logged[0].substr(logged[0].find("score: ") + 7);
    // The table prints the same digits on the line of this k.
    EXPECT_EQ(lines_with(sweep.out, fmt::format("{:>4}  {}", k, digits)).size(), 1u) << sweep.out;
    // Compared without a tolerance: the document has to hold the number as printed, not one with
    // more digits.
    EXPECT_EQ(document["results"][k - 2]["silhouette"].get<double>(), std::stod(digits));
  }
}

// The sample size is given as --silhouette-sample to cluster and as --sample to sweep. It is below
// the 40 buildings, so the score really is sampled and the output has to say so.
TEST_F(ProfileAndSweep, SampledSilhouetteIsSaidEverywhere) {
  const CliRun r = run({"cluster", "-i", "shapes.csv", "-c", "3", "--silhouette-sample", "25", "-o",
                        "out.json", "--stats"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_with(r.out, "(sampled on 25 of 40 buildings)").size(), 1u) << r.out;
  const json stats = json::parse(read_text(dir_ / "out.stats.json"));
  EXPECT_EQ(stats["quality_metrics"]["silhouette_sample_size"], 25);

  const CliRun sweep = run({"sweep", "-i", "shapes.csv", "--sample", "25", "--max-clusters", "3"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_EQ(lines_with(sweep.out, "silhouette on a seeded sample of 25").size(), 1u) << sweep.out;
}

TEST_F(ProfileAndSweep, ReportsAreWrittenBesideTheDocuments) {
  const CliRun cluster = run({"cluster", "-i", "shapes.csv", "-c", "2", "--profile", "shape", "-o",
                              "out.json", "--report", "cluster.html"});
  ASSERT_EQ(cluster.status, 0) << cluster.err;
  const std::string page = read_text(dir_ / "cluster.html");
  // rfind with position 0 can match only at the start, so this checks that the page begins with
  // the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("shapes.csv"), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);

  const CliRun sweep =
      run({"sweep", "-i", "shapes.csv", "--max-clusters", "3", "--report", "sweep.html"});
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  EXPECT_NE(read_text(dir_ / "sweep.html").find("<svg"), std::string::npos);

  // A report that cannot be written fails the run and leaves the result as it was.
  write_text(dir_ / "out.json", "earlier");
  // A directory already at the report's path keeps a file from being written there, whatever
  // rights the test runs with.
  std::filesystem::create_directory(dir_ / "blocked.html");
  const CliRun blocked =
      run({"cluster", "-i", "shapes.csv", "-c", "2", "-o", "out.json", "--report", "blocked.html"});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("Failed to write report: blocked.html"), std::string::npos)
      << blocked.err;
  // The result must not be replaced before the report's failure is known, so the earlier text has
  // to survive.
  EXPECT_EQ(read_text(dir_ / "out.json"), "earlier");
}

class InputWarnings : public CliTest {};

TEST_F(InputWarnings, EmptyAndNonNumericCellsAreCounted) {
  write_text(dir_ / "d.csv",
             "building_id,01-2024,02-2024,floor_area\n"
             "a,1,2,100\n"
             "b,,3,200\n"
             "c,\"15460,1\",4,300\n"
             "d,123 kWh,5,\n"
             "e,4,6,500\n");
  const CliRun r = run({"cluster", "-i", "d.csv", "-c", "2", "-o", "out.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected[] = {
      "WARN tuq_api: Column '01-2024': 1 empty cell(s) filled with the column mean",
      "WARN tuq_api: Column '01-2024': 2 cell(s) are not plain numbers and count as missing "
      "(first: \"15460,1\" on line 4)",
      "WARN tuq_api: Column 'floor_area': 1 empty cell(s) filled with the column mean",
  };
  for (const std::string& line : expected) EXPECT_EQ(lines_with(r.out, line).size(), 1u) << r.out;
  EXPECT_TRUE(lines_with(r.out, "Column '02-2024'").empty()) << r.out;
}

// The headers put the year first, unlike the 01-2024 form of the other tables. The run still
// succeeds and the warning quotes the first such header.
TEST_F(InputWarnings, DateLikeHeadersAreNamed) {
  write_text(dir_ / "d.csv",
             "building_id,2019-01,2019-02,2019-03\n"
             "a,1,2,3\nb,2,3,4\nc,5,1,2\nd,9,9,1\n");
  const CliRun r = run({"cluster", "-i", "d.csv", "-c", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_with(r.out,
                       "No month columns recognised: headers like '2019-01' look like "
                       "dates")
                .size(),
            1u)
      << r.out;
}

class Traps : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    write_text(dir_ / "shapes.csv", two_shapes_csv());
  }
};

// The name is misspelt on purpose. The missing standardization line in the log shows that the run
// stopped before the features were prepared.
TEST_F(Traps, UnknownColumnsFailBeforeAnyAnalysis) {
  for (const auto& option : {"--sort-by", "--columns"}) {
    SCOPED_TRACE(option);
    const CliRun r = run({"cluster", "-i", "shapes.csv", option, "anual_consumption"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Column 'anual_consumption' not found in data"), std::string::npos)
        << r.err;
    EXPECT_TRUE(lines_with(r.out, "Features after standardization").empty()) << r.out;
  }
}

// Asking for too many clusters is not an error: the run goes on with one cluster per building at
// most and warns once.
TEST_F(Traps, MoreClustersThanBuildingsIsSaid) {
  const CliRun r = run({"cluster", "-i", "shapes.csv", "-c", "150", "-o", "out.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_with(r.out,
                       "WARN tuq_api: Requested 150 clusters but only 40 buildings are "
                       "clustered; using 40")
                .size(),
            1u)
      << r.out;
}

// Feeds the first run's output, which already ends in cluster_number, into a second run with
// another k. The old column must be replaced: used as a feature it would steer the new clusters,
// and kept it would appear twice.
TEST_F(Traps, AnEarlierRatingColumnIsNeitherFeatureNorRepeated) {
  const CliRun first = run({"cluster", "-i", "shapes.csv", "-c", "2", "-o", "once.csv"});
  ASSERT_EQ(first.status, 0) << first.err;
  const CliRun again = run({"cluster", "-i", "once.csv", "-c", "3", "-o", "twice.csv"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(lines_with(again.out, "cluster_number").empty()) << again.out;
  const std::string twice = read_text(dir_ / "twice.csv");
  const std::string header = twice.substr(0, twice.find('\n'));
  EXPECT_EQ(header, month_header() + ",annual_consumption,cluster_number");
  // Same rows, one rating each, now from the second run (three clusters).
  std::set<std::string> ratings_seen;
  // Starts one past the header's length to skip its newline, so only building rows are read.
  std::istringstream rows(twice.substr(header.size() + 1));
  for (std::string row; std::getline(rows, row);) {
    // Fifteen fields make 14 commas: the id, twelve months, the annual value and one rating. A
    // second rating column would make 15.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), 14) << row;
    ratings_seen.insert(row.substr(row.rfind(',') + 1));
  }
  // The first run had only two clusters, so a rating of 3 must come from the second. The exact set
  // also rules out a 0, the rating of a building left out.
  EXPECT_EQ(ratings_seen, (std::set<std::string>{"1", "2", "3"}));
}

TEST_F(Traps, VersionIsPrinted) {
  const CliRun r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("tuq_cli ", 0), 0u) << r.out;
  EXPECT_TRUE(r.err.empty());
}

}  // namespace
}  // namespace tuq::testing
