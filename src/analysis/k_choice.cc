/*
 * Two passes over the scores: the first finds the best eligible entry, the second gives each other
 * entry its reason, so empty input yields no recommendation and an empty list.
 */
#include "analysis/k_choice.h"

#include <cmath>

namespace tuq {

KChoice choose_stable_k(std::span<const KScores> scores, double bar) {
  const auto has = [](const std::optional<double>& v) { return v && !std::isnan(*v); };
  KChoice choice;
  choice.bar = bar;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const KScores& k = scores[i];
    if (!has(k.silhouette) || !has(k.stability) || *k.stability < bar) continue;
    // Strictly higher only, so a tie keeps the smaller k.
    if (!best || *k.silhouette > *scores[*best].silhouette) best = i;
  }
  if (best) choice.recommended = scores[*best].clusters;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const KScores& k = scores[i];
    if (best && i == *best) continue;
    // Missing scores are ruled out before the stability is dereferenced. With bar 0.9, silhouettes
    // 0.6, 0.5, 0.4 and stabilities 0.7, 0.95, 0.92, the second is recommended, the first
    // Unstable, the third LowerScore.
    const SetAsideWhy why = !has(k.silhouette) || !has(k.stability) ? SetAsideWhy::Unscored
                            : *k.stability < bar                    ? SetAsideWhy::Unstable
                                                                    : SetAsideWhy::LowerScore;
    choice.set_aside.push_back({k.clusters, why});
  }
  return choice;
}

}  // namespace tuq
