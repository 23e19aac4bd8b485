/*
 * Pins down the two renderings of a SweepResult, the printed table and the JSON document, each
 * made for a given profile. One builder leaves the choice of k unset; the other takes it from
 * choose_stable_k, fed with each row's k, silhouette and stability. The tests then check how the
 * recommended k, the reason for it and the k set aside appear in both outputs, including the case
 * where no k is stable enough.
 */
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
  // A row holds k, silhouette, objective, smallest and largest cluster, then the indices in the
  // order Davies-Bouldin, Calinski-Harabasz, stability.
  sweep.rows = {{2, 0.25, 10.5, 4, 8, {0.5, 12.25, std::nullopt}},
                {3, std::nullopt, 7.0, 2, 6, {0.4, 10.0, 0.9}}};
  sweep.recommended = 2;
  sweep.preferred.silhouette = 2;
  // Same order as the rows' indices: the lowest Davies-Bouldin is 0.4 at k = 3, the highest
  // Calinski-Harabasz is 12.25 at k = 2, and only k = 3 has a stability.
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
  // A missing score becomes null instead of dropping out, so both rows keep the same members. The
  // sweep has no choice set, hence no k_choice member.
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

// A shape sweep over k = 2..4: k = 2 has the best silhouette but changes between resamples.
SweepResult stability_sweep(double stability_of_3) {
  SweepResult sweep;
  sweep.buildings = 30;
  // Against the bar of 0.9 used below, k = 2 fails with 0.62 and k = 4 passes with 0.95, so the
  // argument decides whether k = 3 or k = 4 is recommended.
  sweep.rows = {{2, 0.6, 10.0, 10, 20, {0.5, 30.0, 0.62}},
                {3, 0.5, 6.0, 8, 12, {0.4, 40.0, stability_of_3}},
                {4, 0.4, 5.0, 5, 10, {0.6, 35.0, 0.95}}};
  std::vector<KScores> scores;
  for (const SweepRow& row : sweep.rows)
    scores.push_back({row.clusters, row.silhouette, row.indices[2]});
  sweep.choice = choose_stable_k(scores, 0.9);
  sweep.recommended = sweep.choice->recommended;
  // Without a stable k the described clusters are those of k = 2, which has the highest
  // silhouette, 0.6.
  sweep.described = sweep.recommended ? *sweep.recommended : 2;
  sweep.preferred.silhouette = 2;
  sweep.preferred.indices = {3, 3, 4};
  return sweep;
}

TEST(SweepDocumentTest, ShapeSweepSaysWhichKWereSetAsideAndWhy) {
  // At 0.97 both k = 3 and k = 4 clear the bar, and k = 3 wins on silhouette, 0.5 against 0.4.
  const SweepResult stable = stability_sweep(0.97);
  const std::string reason =
      "highest silhouette among the k with stability >= 0.9; set aside as unstable: k = 2 "
      "(0.62); stable with a lower silhouette: k = 4";
  EXPECT_EQ(choice_reason(stable), reason);
  const std::string table = sweep_table(stable, Profile::Shape);
  EXPECT_TRUE(table.ends_with("Recommended k: 3 (" + reason +
                              "; agrees: lowest Davies-Bouldin, highest Calinski-Harabasz; "
                              "differs: highest stability at k = 4)\n"))
      << table;
  const std::string document = sweep_document(stable, Profile::Shape);
  // The fragment runs on into profile, so it also requires that no preferred_clusters member
  // stands between the two.
  EXPECT_NE(document.find(R"("k_choice": {
    "described_clusters": 3,
    "reason": ")" + reason +
                          R"(",
    "rule": "highest silhouette among the k with stability >= 0.9",
    "set_aside": [
      {
        "clusters": 2,
        "why": "unstable"
      },
      {
        "clusters": 4,
        "why": "lower_silhouette"
      }
    ],
    "stability_bar": 0.9
  },
  "profile": "shape",
  "recommended_clusters": 3,)"),
            std::string::npos)
      << document;

  // Size sweeps keep their documents: no reason, no k_choice member.
  SweepResult size = stable;
  size.choice.reset();
  EXPECT_EQ(choice_reason(size), "");
  EXPECT_EQ(sweep_document(size, Profile::Size).find("k_choice"), std::string::npos);
}

TEST(SweepDocumentTest, NoStableKIsSaidPlainly) {
  SweepResult sweep = stability_sweep(0.8);
  // The builder has already chosen k = 4 for its 0.95, so after this change the choice, the
  // recommended k and the described k must all be set again, or they would contradict the rows.
  sweep.rows[2].indices[2] = 0.5;  // k = 4 unstable too
  std::vector<KScores> scores;
  for (const SweepRow& row : sweep.rows)
    scores.push_back({row.clusters, row.silhouette, row.indices[2]});
  sweep.choice = choose_stable_k(scores, 0.9);
  sweep.recommended = sweep.choice->recommended;
  sweep.described = 2;  // the highest silhouette's clusters are shown
  const std::string table = sweep_table(sweep, Profile::Daily);
  EXPECT_TRUE(table.ends_with(
      "Recommended k: none (no stable k: no k reached stability 0.9; set aside as unstable: k = "
      "2 (0.62), 3 (0.80), 4 (0.50)); the highest silhouette is at k = 2\n"))
      << table;
  const std::string document = sweep_document(sweep, Profile::Daily);
  EXPECT_NE(document.find("\"recommended_clusters\": null"), std::string::npos) << document;
  EXPECT_NE(document.find("\"described_clusters\": 2"), std::string::npos) << document;
}

}  // namespace
}  // namespace tuq::cli
