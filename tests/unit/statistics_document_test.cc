/*
 * Checks the JSON text that statistics_document makes from an AnalysisResult and a requested
 * cluster count. Where layout or member order matters the tests work on the raw text; where only
 * values matter they parse it first. Each test builds its own result, two of them from the shared
 * two-building one, so nothing carries over.
 */
#include "cli/statistics_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tuq::cli {
namespace {

AnalysisResult two_building_result() {
  AnalysisResult result;
  result.rated_buildings = {{"B1", 2}, {"B2", 1}};
  // The first cluster's monthly values add up to its mean, 95.25 + 12.0 = 107.25, and the larger
  // one is the peak.
  result.summary = {
      {1, {1, 107.25, 7, 95.25, {{7, 95.25}, {1, 12.0}}}},
      {2, {1, 40.5, 8, 40.5, {{8, 40.5}}}},
  };
  // The expected document has no member for correlations, so any that leaked into the text would
  // fail the byte comparison.
  result.correlations = {{"annual_consumption", -0.81}};
  // A score of zero is still a score: it must print as 0.0, not as null.
  result.silhouette_score = 0.0;
  return result;
}

TEST(StatisticsDocumentTest, TwoBuildingExampleByteForByte) {
  EXPECT_EQ(statistics_document(two_building_result(), 5), R"({
  "cluster_statistics": {
    "1": {
      "mean_cooling": 107.25,
      "peak_cooling_month": "Jul",
      "peak_cooling_value": 95.25,
      "size": 1
    },
    "2": {
      "mean_cooling": 40.5,
      "peak_cooling_month": "Aug",
      "peak_cooling_value": 40.5,
      "size": 1
    }
  },
  "n_clusters": 5,
  "quality_metrics": {
    "n_clusters": 5,
    "silhouette_score": 0.0
  },
  "total_samples": 2
})");
}

TEST(StatisticsDocumentTest, SilhouetteScoreAndRequestedCount) {
  AnalysisResult result = two_building_result();
  result.silhouette_score = 0.4375;
  auto parsed = nlohmann::json::parse(statistics_document(result, 9));
  EXPECT_EQ(parsed["quality_metrics"]["silhouette_score"], 0.4375);
  EXPECT_EQ(parsed["n_clusters"], 9);  // requested, not formed
  EXPECT_EQ(parsed["quality_metrics"]["n_clusters"], 9);

  result.silhouette_score.reset();
  parsed = nlohmann::json::parse(statistics_document(result, 9));
  EXPECT_TRUE(parsed["quality_metrics"]["silhouette_score"].is_null());

  AnalysisResult empty;
  EXPECT_EQ(statistics_document(empty, 0),
            "{\n  \"cluster_statistics\": {},\n  \"n_clusters\": 0,\n  \"quality_metrics\": {\n"
            "    \"n_clusters\": 0,\n    \"silhouette_score\": null\n  },\n"
            "  \"total_samples\": 0\n}");
}

TEST(StatisticsDocumentTest, ClusterMembersSortAsText) {
  AnalysisResult result;
  for (std::uint64_t rating = 1; rating <= 12; ++rating) {
    result.summary.push_back({rating, {}});
  }
  const std::string text = statistics_document(result, 12);
  std::vector<std::size_t> positions;
  // Text order puts 10, 11 and 12 before 2. The raw text is searched because nlohmann::json sorts
  // object keys itself when parsing, which would hide a wrong order.
  for (const char* name : {"\"1\"", "\"10\"", "\"11\"", "\"12\"", "\"2\"", "\"3\"", "\"9\""}) {
    positions.push_back(text.find(name));
    ASSERT_NE(positions.back(), std::string::npos) << name;
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(nlohmann::json::parse(text)["cluster_statistics"].size(), 12u);
}

TEST(StatisticsDocumentTest, MemberNamesAreTheRatingsAndPeakMonthsTheirWords) {
  AnalysisResult result;
  // The second rating is the largest 64-bit unsigned value, so a name made through a signed or
  // floating type would come out changed.
  result.summary = {{7, {1, 1.0, 2, 1.0, {}}},
                    {18446744073709551615u, {2, 2.0, std::nullopt, 0.0, {}}}};
  const auto parsed = nlohmann::json::parse(statistics_document(result, 3));
  const auto& members = parsed["cluster_statistics"];
  EXPECT_EQ(members.size(), 2u);
  EXPECT_EQ(members["7"]["peak_cooling_month"], "Feb");
  EXPECT_EQ(members["18446744073709551615"]["peak_cooling_month"], "unknown");
}

}  // namespace
}  // namespace tuq::cli
