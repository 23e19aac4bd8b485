#pragma once
// The blocking and memory knobs of silhouette_detail, for tests and benchmarks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/feature_matrix.h"
#include "analysis/silhouette.h"

namespace tuq::silhouette_internal {

struct Layout {
  // Rows per block of the pair tiling (rounded up to a multiple of 8); 0 picks it from the row
  // and thread counts. Any value gives the same bits.
  std::size_t block_rows = 0;
  // Most bytes the per-row partial sums may take before falling back to computing each
  // distance from both sides.
  std::size_t sum_budget_bytes = std::size_t{1} << 30;
};

SilhouetteDetail silhouette_detail(const FeatureMatrixView& data,
                                   const std::vector<std::uint64_t>& labels, const Layout& layout);

}  // namespace tuq::silhouette_internal
