#pragma once
// Scores of a clustering beside the silhouette, with Euclidean distances and the usual
// definitions (those of common machine-learning libraries), and the stability of a clustering
// under bootstrap resampling. Sums run serially in row order: the same bits for any thread
// count.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/feature_matrix.h"
#include "analysis/kmeans.h"

namespace tuq {

// Davies-Bouldin index over the non-empty clusters (lower is better): the mean over clusters
// of the largest (s_i + s_j) / d(c_i, c_j), with c the members' mean and s the members' mean
// distance to it. None with fewer than two non-empty clusters; 0 when every spread is 0.
std::optional<double> davies_bouldin(const FeatureMatrix& data,
                                     const std::vector<std::uint64_t>& labels);

// Calinski-Harabasz index (higher is better): between-cluster over within-cluster dispersion,
// each over its degrees of freedom. None with fewer than two non-empty clusters or no more rows
// than clusters; 1 when the within-cluster dispersion is 0.
std::optional<double> calinski_harabasz(const FeatureMatrix& data,
                                        const std::vector<std::uint64_t>& labels);

// Adjusted Rand index of two labelings of the same rows (1 = the same partition, about 0 =
// chance). 1 when both put every row in one cluster or each row alone.
double adjusted_rand_index(const std::vector<std::uint64_t>& a,
                           const std::vector<std::uint64_t>& b);

inline constexpr int kStabilityResamples = 10;
inline constexpr std::uint64_t kStabilitySeed = 7;

// Mean adjusted Rand index of `labels` against the labelings that K-means with `clusters`
// clusters, fitted on each of `resamples` bootstrap resamples of the rows (drawn with
// replacement, seeded), gives every row by its nearest centre. Each resample is fitted as
// the clustering itself is (every K-means run), so a sweep does eleven fits per k. None when a fit
// fails or clusters < 2.
std::optional<double> bootstrap_stability(const FeatureMatrix& data,
                                          const std::vector<std::uint64_t>& labels,
                                          std::uint64_t clusters,
                                          Distance distance = Distance::Chebyshev,
                                          int resamples = kStabilityResamples,
                                          std::uint64_t seed = kStabilitySeed);

enum class Better { Lower, Higher };

// An index a sweep scores every k with beside the silhouette (which picks the recommended k,
// among the stable k for the shape profiles: k_choice.h). The sweep, its table and document and
// the report take their indices from this list.
struct SweepIndex {
  std::string_view key;    // member of the sweep document, heading of its table: "davies_bouldin"
  std::string_view title;  // in the report and the agreement line: "Davies-Bouldin"
  Better better;
  int decimals;  // shown in the table and the report
  // The report's words on the index; the notes are written one after the other, so each ends
  // with the punctuation and space that lead to the next.
  std::string_view note;
  // The index of a clustering of `data` into `clusters` clusters made with `distance`; none
  // when it has none.
  std::optional<double> (*score)(const FeatureMatrix& data,
                                 const std::vector<std::uint64_t>& labels, std::uint64_t clusters,
                                 Distance distance);
};

// Every sweep index, in the order of the table's columns.
std::span<const SweepIndex> sweep_indices();

}  // namespace tuq
