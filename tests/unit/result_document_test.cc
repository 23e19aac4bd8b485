/*
 * Pins the JSON text that serialize_result and write_result give for an AnalysisResult: layout,
 * number format, key order and escaping. Small results are compared as whole strings, and then
 * parsed back so that the text is also known to be valid JSON. The last test feeds a large result
 * through the piecewise writer, first with a sink that collects and then with one that fails.
 */
#include "cli/result_document.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tuq::cli {
namespace {

// Cluster 1 lists July before January on purpose: the expected text keeps that order, so months
// must not be sorted on the way out. Its mean of 107.25 is 95.25 + 12.0, the total of its one
// building.
AnalysisResult two_building_result() {
  AnalysisResult result;
  result.rated_buildings = {{"B1", 2}, {"B2", 1}};
  result.summary = {
      {1, {1, 107.25, 7, 95.25, {{7, 95.25}, {1, 12.0}}}},
      {2, {1, 40.5, 8, 40.5, {{8, 40.5}}}},
  };
  result.correlations = {{"annual_consumption", -0.81}};
  result.silhouette_score = 0.25;  // not part of this document
  return result;
}

TEST(ResultDocumentTest, TwoBuildingExampleByteForByte) {
  EXPECT_EQ(serialize_result(two_building_result()), R"({
  "rated_buildings": [
    {
      "building_id": "B1",
      "ratings": 2
    },
    {
      "building_id": "B2",
      "ratings": 1
    }
  ],
  "summary": {
    "cluster_1": {
      "size": 1,
      "mean_cooling": 107.25,
      "peak_cooling_month": "Jul",
      "peak_cooling_value": 95.25,
      "monthly_pattern": {
        "Jul": 95.25,
        "Jan": 12.0
      }
    },
    "cluster_2": {
      "size": 1,
      "mean_cooling": 40.5,
      "peak_cooling_month": "Aug",
      "peak_cooling_value": 40.5,
      "monthly_pattern": {
        "Aug": 40.5
      }
    }
  },
  "correlations": [
    [
      "annual_consumption",
      -0.81
    ]
  ]
})");
}

TEST(ResultDocumentTest, EmptyPartsAndUnusualValues) {
  AnalysisResult result;
  // The id holds a quote, a backslash and a tab, which JSON must escape, and a non-ASCII letter,
  // which goes out unescaped.
  result.rated_buildings = {{"say \"hi\"\\\tZürich", 0}};
  // JSON has no NaN, so the mean becomes null; an absent peak month becomes "unknown".
  result.summary = {{1, {3, std::numeric_limits<double>::quiet_NaN(), std::nullopt, 0.0, {}}}};
  const std::string text = serialize_result(result);
  EXPECT_EQ(text, R"({
  "rated_buildings": [
    {
      "building_id": "say \"hi\"\\\tZürich",
      "ratings": 0
    }
  ],
  "summary": {
    "cluster_1": {
      "size": 3,
      "mean_cooling": null,
      "peak_cooling_month": "unknown",
      "peak_cooling_value": 0.0,
      "monthly_pattern": {}
    }
  },
  "correlations": []
})");

  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["rated_buildings"][0]["building_id"], "say \"hi\"\\\tZürich");
  EXPECT_TRUE(parsed["summary"]["cluster_1"]["mean_cooling"].is_null());
}

TEST(ResultDocumentTest, ParsesBackToTheResult) {
  const AnalysisResult result = two_building_result();
  const auto parsed = nlohmann::json::parse(serialize_result(result));
  EXPECT_EQ(parsed["rated_buildings"][1]["ratings"], 1);
  EXPECT_EQ(parsed["summary"]["cluster_1"]["monthly_pattern"]["Jan"], 12.0);
  EXPECT_EQ(parsed["correlations"][0][1].get<double>(), -0.81);

  AnalysisResult empty;
  EXPECT_EQ(serialize_result(empty),
            "{\n  \"rated_buildings\": [],\n  \"summary\": {},\n  \"correlations\": []\n}");
}

// Millions of buildings leave in pieces of bounded size, never as one text; a write that fails
// ends the document there with its failure.
TEST(ResultDocumentTest, LongDocumentLeavesInBoundedPieces) {
  AnalysisResult result = two_building_result();
  result.rated_buildings.clear();
  // An entry takes about 71 bytes, so the list comes to roughly 4 MB and has to be split.
  for (std::uint32_t b = 0; b < 60'000; ++b)
    result.rated_buildings.push_back({"building-" + std::to_string(b), b % 6 + 1});
  std::vector<std::size_t> sizes;
  std::string joined;
  ASSERT_TRUE(write_result(result, [&](std::string_view piece) -> Status {
    sizes.push_back(piece.size());
    joined += piece;
    return {};
  }));
  EXPECT_GT(sizes.size(), 2u);
  // The 200 bytes above 1 MiB leave room for a piece to overshoot by an entry or so.
  for (std::size_t size : sizes) EXPECT_LT(size, (std::size_t{1} << 20) + 200);
  const auto parsed = nlohmann::json::parse(joined);
  EXPECT_EQ(parsed["rated_buildings"].size(), 60'000u);
  EXPECT_EQ(parsed["rated_buildings"][59'999]["building_id"], "building-59999");
  EXPECT_EQ(parsed["correlations"][0][0], "annual_consumption");

  // The sink fails at once, so a count of 1 proves nothing is written after a failure.
  int calls = 0;
  const Status failed = write_result(result, [&](std::string_view) -> Status {
    ++calls;
    return fail("disk full");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "disk full");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tuq::cli
