#pragma once
// Feature preparation: raw features, variance filter, derived and redundant column removal,
// z-score standardisation.

#include <cstddef>
#include <string>
#include <vector>

#include "analysis/feature_matrix.h"
#include "analysis/feature_rows.h"
#include "core/failure.h"
#include "io/building_table.h"
#include "io/row_share.h"

namespace tuq {

// A raw column that did not become a feature, and why ("no variance", "derived from the month
// columns", "correlation 0.9885 with '01-2024'").
struct RemovedFeature {
  std::size_t column;  // value-column position
  std::string reason;
};

// Spread at or below which a column counts as constant: it gives no variance to select and
// a z-score of 0.
inline constexpr double kMinSpread = 1e-10;

// How one kept column becomes a z-score: a missing cell reads as `fill` (the mean of the
// present cells), then (value - mean) / spread; a spread at or below kMinSpread gives 0.
struct Scaling {
  double fill = 0.0;
  double mean = 0.0;
  double spread = 0.0;
};

// What standardisation decided; the z-scores themselves come from standardised_rows().
struct Features {
  std::vector<std::size_t> kept;  // value-column positions of the feature columns
  std::vector<Scaling> scaling;   // parallel to kept
  std::vector<RemovedFeature> removed;
};

// Most varying columns the redundancy pruning compares pairwise. Its work grows with the
// square of the columns times the rows: 20,000 columns over 200 rows take about half a minute
// on two cores, 50,000 about six times that. More is refused up front, before the comparison,
// rather than left to run for the better part of an hour.
inline constexpr std::size_t kMaxPairwiseColumns = 50000;

// Chooses and scales the features among the value columns at `columns` (ascending positions in
// `value_columns`) and logs what was dropped. Fails with "No building data provided" or "Too
// many feature columns" (more than kMaxPairwiseColumns of them vary).
// With the rows divided among a group of processes (`share`), `buildings` holds this process's
// rows and the choice is made over every row.
[[nodiscard]] Result<Features> standardise(const BuildingTable& buildings,
                                           const std::vector<std::string>& value_columns,
                                           const std::vector<std::size_t>& columns,
                                           const RowShare& share = {});

// The z-scores of the value slots `columns` of every row with the given scalings (one per
// column), computed a block of rows at a time as they are read. A z-score that would not be
// finite reads as 0. `buildings` must outlive the rows.
FeatureRows standardised_rows(const BuildingTable& buildings, std::vector<std::size_t> columns,
                              std::vector<Scaling> scaling, const RowShare& share = {});

// The same z-scores held in one matrix. Fails with "Invalid values (NaN or infinite) in
// features matrix" should a non-finite value survive.
[[nodiscard]] Result<FeatureMatrix> apply_scaling(const BuildingTable& buildings,
                                                  const std::vector<std::size_t>& columns,
                                                  const std::vector<Scaling>& scaling);

}  // namespace tuq
