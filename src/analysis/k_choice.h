#pragma once
// Which number of clusters a sweep recommends for the profiles that cluster shapes: the highest
// silhouette among the k whose bootstrap stability reaches a bar. The silhouette alone prefers
// the coarsest split (two halves of a shape family score well), and a k whose clusters change
// from one resample to the next is no answer whatever its silhouette.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tuq {

// The stability a k needs to be recommended; tuned on planted load-shape groups (bench/).
inline constexpr double kStabilityBar = 0.9;

// One k's scores as the sweep took them.
struct KScores {
  std::uint64_t clusters;
  std::optional<double> silhouette, stability;
};

// Why a k was not recommended.
enum class SetAsideWhy {
  Unstable,    // its stability is below the bar
  Unscored,    // it has no silhouette or no stability
  LowerScore,  // stable, but another stable k has a higher silhouette
};

struct SetAside {
  std::uint64_t clusters;
  SetAsideWhy why;
};

struct KChoice {
  std::optional<std::uint64_t> recommended;  // none: no k is stable enough ("no stable k")
  double bar = kStabilityBar;
  std::vector<SetAside> set_aside;  // every other k, in sweep order
};

// The highest silhouette among the k with stability >= bar (ties keep the smaller k); none when
// no k clears the bar or has a silhouette. NaN scores count as missing.
KChoice choose_stable_k(std::span<const KScores> scores, double bar = kStabilityBar);

}  // namespace tuq
