#include "cli/sweep_document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace tuq::cli {
namespace {

// Two k, one without a silhouette and one without a stability; the indices disagree.
SweepResult two_k_sweep() {
  SweepResult sweep;
  sweep.buildings = 12;
  sweep.rows = {{2, 0.25, 10.5, 4, 8, {0.5, 12.25, std::nullopt}},
                {3, std::nullopt, 7.0, 2, 6, {0.4, 10.0, 0.9}}};
  sweep.recommended = 2;
  sweep.preferred.silhouette = 2;
  sweep.preferred.indices = {3, 2, 3};
  return sweep;
}

TEST(SweepDocumentTest, TableKeepsItsColumnsAndNamesTheIndicesThatAgree) {
  // The widths of the table as it has always been printed.
  const auto line = [](auto... cells) {
    return fmt::format("{:>4}  {:<20}  {:>16}  {:>8}  {:>8}  {:>14}  {:>17}  {:>9}\n", cells...);
  };
  const std::string want =
      "12 buildings, profile shape, silhouette on every building\n" +
      line("k", "silhouette", "objective", "smallest", "largest", "davies_bouldin",
           "calinski_harabasz", "stability") +
      line(2, "0.25", "10.5000", 4, 8, "0.5000", "12.25", "-") +
      line(3, "-", "7.0000", 2, 6, "0.4000", "10.00", "0.9000") +
      "Recommended k: 2 (highest silhouette; agrees: highest Calinski-Harabasz; differs: lowest "
      "Davies-Bouldin at k = 3, highest stability at k = 3)\n";
  EXPECT_EQ(sweep_table(two_k_sweep(), Profile::Shape), want);
}

TEST(SweepDocumentTest, DocumentMembersInByteOrder) {
  EXPECT_EQ(sweep_document(two_k_sweep(), Profile::Size), R"({
  "buildings": 12,
  "preferred_clusters": {
    "calinski_harabasz": 2,
    "davies_bouldin": 3,
    "silhouette": 2,
    "stability": 3
  },
  "profile": "size",
  "recommended_clusters": 2,
  "results": [
    {
      "calinski_harabasz": 12.25,
      "clusters": 2,
      "davies_bouldin": 0.5,
      "largest": 8,
      "objective": 10.5,
      "silhouette": 0.25,
      "smallest": 4,
      "stability": null
    },
    {
      "calinski_harabasz": 10.0,
      "clusters": 3,
      "davies_bouldin": 0.4,
      "largest": 6,
      "objective": 7.0,
      "silhouette": null,
      "smallest": 2,
      "stability": 0.9
    }
  ],
  "silhouette_sample_size": null
})");
}

}  // namespace
}  // namespace tuq::cli
