/*
 * Checks how one k is chosen from a sweep: a k with a missing or NaN score, or with a stability
 * below the bar, is out, and the highest silhouette among the rest wins. Each k passed over must
 * be listed with its reason, in the order swept.
 */
#include "analysis/k_choice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace tuq {
namespace {

constexpr std::optional<double> kNone;
const double kNaN = std::nan("");

// Scores are given as k, silhouette, stability. In the first case k 2 has the top silhouette,
// 0.60, but its stability of 0.70 is under the bar; of the three left, k 4 wins with 0.55 over
// 0.50 and 0.40.
TEST(KChoice, HighestSilhouetteAmongTheStableK) {
  struct Case {
    const char* what;
    std::vector<KScores> scores;
    std::optional<std::uint64_t> recommended;
    std::vector<SetAside> set_aside;
  };
  const Case cases[] = {
      {"the silhouette's favourite is unstable: the best stable k instead",
       {{2, 0.60, 0.70}, {3, 0.50, 0.95}, {4, 0.55, 0.92}, {5, 0.40, 0.99}},
       4,
       {{2, SetAsideWhy::Unstable}, {3, SetAsideWhy::LowerScore}, {5, SetAsideWhy::LowerScore}}},
      {"the bar itself is stable enough",
       {{2, 0.30, kStabilityBar}, {3, 0.50, kStabilityBar - 1e-9}},
       2,
       {{3, SetAsideWhy::Unstable}}},
      {"a tie keeps the smaller k",
       {{2, 0.5, 0.95}, {3, 0.5, 0.95}},
       2,
       {{3, SetAsideWhy::LowerScore}}},
      {"no stable k",
       {{2, 0.6, 0.5}, {3, 0.5, 0.6}},
       std::nullopt,
       {{2, SetAsideWhy::Unstable}, {3, SetAsideWhy::Unstable}}},
      {"missing or NaN scores are unscored, never recommended",
       {{2, kNone, 0.99}, {3, 0.9, kNone}, {4, kNaN, 0.99}, {5, 0.2, 0.99}},
       5,
       {{2, SetAsideWhy::Unscored}, {3, SetAsideWhy::Unscored}, {4, SetAsideWhy::Unscored}}},
      {"nothing swept", {}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const KChoice choice = choose_stable_k(c.scores);
    EXPECT_EQ(choice.recommended, c.recommended);
    EXPECT_EQ(choice.bar, kStabilityBar);
    // Fatal on a mismatch, as the loop indexes both lists by the expected length.
    ASSERT_EQ(choice.set_aside.size(), c.set_aside.size());
    for (std::size_t i = 0; i < c.set_aside.size(); ++i) {
      EXPECT_EQ(choice.set_aside[i].clusters, c.set_aside[i].clusters) << i;
      EXPECT_EQ(choice.set_aside[i].why, c.set_aside[i].why) << i;
    }
  }
}

// At 0.7 both pass and 0.6 beats 0.5; at 0.9 only k 3 passes; at 0.99 neither does.
TEST(KChoice, AnotherBarMovesTheChoice) {
  const std::vector<KScores> scores = {{2, 0.6, 0.75}, {3, 0.5, 0.95}};
  EXPECT_EQ(choose_stable_k(scores, 0.7).recommended, 2u);
  EXPECT_EQ(choose_stable_k(scores, 0.9).recommended, 3u);
  EXPECT_EQ(choose_stable_k(scores, 0.99).recommended, std::nullopt);
}

}  // namespace
}  // namespace tuq
