/*
 * Runs the whole analysis on small CSV texts and checks ratings, cluster summaries, correlations,
 * silhouette score and log lines. The analyse() helper carries each text through load_buildings
 * and then run_cluster_analysis, and a failure of either comes back in the same Result. Input is a
 * literal or comes from a generator with a fixed seed, so the expected values can be exact. Tests
 * that look at messages create their LogCapture before they call analyse().
 */
#include "analysis/pipeline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>

#include "support/log_capture.h"

namespace tuq {
namespace {

using testing::LogCapture;

// A CSV of buildings B0, B1, ... with twelve months and a floor area, in two consumption
// groups: the odd buildings are the big ones.
std::string two_groups(int per_group) {
  // The seed is fixed, so two calls with the same per_group give the same text.
  std::mt19937_64 gen(5);
  // Ten percent either way cannot blur the groups: ordinary months lie in 90 to 110 against 900 to
  // 1100, and floor areas in 360 to 440 against 4500 to 5500.
  std::uniform_real_distribution<double> jitter(0.9, 1.1);
  std::string csv = "building_id";
  for (int m = 1; m <= 12; ++m) csv += fmt::format(",{:02}-2024", m);
  csv += ",floor_area\n";
  for (int i = 0; i < 2 * per_group; ++i) {
    const bool big = i % 2 == 1;
    csv += fmt::format("B{}", i);
    // July is raised by half, which the jitter cannot hide: a big building's July is at least
    // about 1350 while its other months stay below 1100. The peak month is therefore 7 in both
    // groups.
    for (int m = 1; m <= 12; ++m)
      csv +=
          fmt::format(",{}", (big ? 1000.0 : 100.0) * (1.0 + (m == 7 ? 0.5 : 0.0)) * jitter(gen));
    csv += fmt::format(",{}\n", big ? 5000.0 * jitter(gen) : 400.0 * jitter(gen));
  }
  return csv;
}

Result<AnalysisResult> analyse(const std::string& csv, std::uint64_t clusters,
                               std::optional<std::string> sort_by = {},
                               std::optional<std::string> columns = {}) {
  AnalysisSettings settings;
  settings.clusters = clusters;
  settings.sort_by = std::move(sort_by);
  settings.columns = std::move(columns);
  std::istringstream input(csv);
  auto loaded = load_buildings(input);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return run_cluster_analysis(std::move(*loaded), settings);
}

TEST(Pipeline, RunsEveryStageAndLogsInOrder) {
  LogCapture log;
  auto result = analyse(two_groups(20), 2, "floor_area");
  ASSERT_TRUE(result) << result.error().message();

  ASSERT_EQ(result->rated_buildings.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    // Rated buildings keep the order of the input rows; they are not regrouped by rating.
    EXPECT_EQ(result->rated_buildings[i].building_id, "B" + std::to_string(i));
    // The big buildings have the larger floor area, so they rate 1.
    EXPECT_EQ(result->rated_buildings[i].ratings, i % 2 == 1 ? 1u : 2u);
  }
  ASSERT_EQ(result->summary.size(), 2u);
  EXPECT_EQ(result->summary[0].second.peak_cooling_month, 7);
  // Twelve months and the floor area make 13.
  EXPECT_EQ(result->correlations.size(), 13u);
  ASSERT_TRUE(result->silhouette_score);

  const auto& lines = log.lines();
  // Index of the first line that begins with the prefix, or -1 if there is none. Calling rfind
  // with position 0 tries a match at the start of the line only.
  const auto position = [&](const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  EXPECT_LT(position("INFO Features after standardization"), position("INFO K-means"));
  EXPECT_LT(position("INFO K-means"), position("INFO Silhouette score: 0."));
  const int header =
      position("INFO Feature correlations with cluster ratings (sorted by negative correlation):");
  ASSERT_GT(header, position("INFO Silhouette score"));
  // The header, at index `header`, and its 13 rows must be the last lines logged: a header at
  // index 5 means 5 + 1 + 13 = 19 lines in all.
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(header) + 1 + 13);
  EXPECT_EQ(lines.back().rfind("INFO   ", 0), 0u);
}

TEST(Pipeline, IsDeterministic) {
  const std::string csv = two_groups(30);
  auto first = analyse(csv, 4), second = analyse(csv, 4);
  ASSERT_TRUE(first && second);
  for (std::size_t i = 0; i < first->rated_buildings.size(); ++i)
    EXPECT_EQ(first->rated_buildings[i].ratings, second->rated_buildings[i].ratings);
  // Exact equality with no tolerance: a sum taken in another order could already differ in its
  // last bits.
  EXPECT_EQ(first->correlations, second->correlations);
  EXPECT_EQ(first->silhouette_score, second->silhouette_score);
}

TEST(Pipeline, ClusterCountIsCappedAtTheBuildings) {
  // Ten clusters requested of four distinct buildings: each building forms its own cluster.
  LogCapture log;
  auto result = analyse(two_groups(2), 10);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(log.count("WARN Requested 10 clusters but only 4 buildings are clustered; using 4"),
            1u);
  EXPECT_EQ(result->summary.size(), 4u);
  std::vector<std::uint32_t> ratings;
  // Sorted before comparing, because the test does not fix which building gets which rating, only
  // that 1 to 4 each occur once.
  for (const auto& b : result->rated_buildings) ratings.push_back(b.ratings);
  std::sort(ratings.begin(), ratings.end());
  EXPECT_EQ(ratings, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(Pipeline, ZeroClustersRatesNothing) {
  LogCapture log;
  auto result = analyse(two_groups(3), 0);
  ASSERT_TRUE(result);
  // Rating 0 marks an unrated building; real ratings start at 1.
  for (const auto& b : result->rated_buildings) EXPECT_EQ(b.ratings, 0u);
  EXPECT_TRUE(result->summary.empty());
  // With every rating equal there is no variance to correlate with, and the value must then be 0,
  // not NaN, which would fail this comparison.
  for (const auto& [name, value] : result->correlations) EXPECT_EQ(value, 0.0) << name;
  EXPECT_EQ(log.count("INFO Silhouette"), 0u);
}

TEST(Pipeline, SilhouetteNeedsTwoToFewerThanRowsClusters) {
  const std::string csv = "building_id,x\nB0,0\nB1,1\nB2,5\n";
  // Three rows leave 2 as the only count with a score. The request for 10 exceeds the rows and
  // must end up without a score, as 3 does.
  for (const auto& [clusters, expect_score] : std::vector<std::pair<std::uint64_t, bool>>{
           {1, false}, {2, true}, {3, false}, {10, false}}) {
    LogCapture log;
    auto result = analyse(csv, clusters);
    ASSERT_TRUE(result) << clusters;
    EXPECT_EQ(result->silhouette_score.has_value(), expect_score) << clusters;
    EXPECT_EQ(log.count("INFO Silhouette score"), expect_score ? 1u : 0u) << clusters;
  }
}

TEST(Pipeline, ColumnsRestrictTheFeaturesButNotTheCorrelations) {
  LogCapture log;
  // The blanks around the name are part of the test: it must still match the column floor_area.
  auto result = analyse(two_groups(5), 2, std::nullopt, " floor_area ");
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(log.count("INFO Features after standardization: 1 features with valid variance out "
                      "of 1"),
            1u);
  // The months are correlated with the ratings too, although only the floor area was clustered.
  EXPECT_EQ(result->correlations.size(), 13u);
}

TEST(Pipeline, NamesGivenByTheUserAreCheckedBeforeAnyStage) {
  const std::string available = "Available columns: 01-2024, note";
  const struct {
    std::optional<std::string> sort_by, columns;
    std::string message;
  } cases[] = {
      {"Floor_area", std::nullopt, "Column 'Floor_area' not found in data. " + available},
      {std::nullopt, " , ", "No columns given in --columns"},
      {std::nullopt, "floor", "Column 'floor' not found in data. " + available},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    LogCapture log;
    auto result = analyse("building_id,01-2024,note\nB1,1,x\nB2,2,y\n", 2, c.sort_by, c.columns);
    ASSERT_FALSE(result);
    // A chain of exactly one message: no stage has wrapped the error in its own context.
    EXPECT_EQ(result.error().chain(), std::vector<std::string>{c.message});
    EXPECT_TRUE(log.lines().empty());
  }
}

}  // namespace
}  // namespace tuq
