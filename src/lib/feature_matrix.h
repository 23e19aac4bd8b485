#pragma once
// The feature matrix: one row per building, stored row-major so a building's features are
// contiguous; and the raw matrix built from the buildings' values.

#include <Eigen/Core>

#include <cstddef>
#include <vector>

#include "lib/building_record.h"

namespace tuq {

using FeatureMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Per raw column: mean and population standard deviation (divisor R).
struct ColumnStatistics {
  std::vector<double> mean;
  std::vector<double> std_dev;
};

// Raw feature matrix over the value columns `columns` (indices into each building's values):
// column j holds value slot columns[j]; a missing cell is filled with the mean of the present
// cells of its column, and a column without any present cell is all 0.0.
FeatureMatrix build_raw_feature_matrix(const std::vector<BuildingRecord>& buildings,
                                       const std::vector<std::size_t>& columns);

ColumnStatistics column_statistics(const FeatureMatrix& raw);

}  // namespace tuq
