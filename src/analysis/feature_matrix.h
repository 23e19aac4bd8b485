#pragma once
// The feature matrix (one row per building, row-major so that a building's features are
// contiguous) and the raw features it is built from.

#include <Eigen/Core>
#include <cstddef>
#include <vector>

#include "io/building_table.h"
#include "io/row_share.h"

namespace tuq {

using FeatureMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The raw feature matrix over selected value columns, read straight from the buildings rather
// than copied (a million buildings would otherwise hold their values twice). Column j is value
// slot `columns[j]`; a missing cell reads as the mean of the present cells of its column, and a
// column without any present cell reads as 0.0.
class RawFeatures {
 public:
  // The table must outlive this object. With the rows divided among a group of processes
  // (`share`), the table holds this process's rows and the fills are over every row.
  RawFeatures(const BuildingTable& buildings, std::vector<std::size_t> columns,
              const RowShare& share = {});
  RawFeatures(BuildingTable&&, std::vector<std::size_t>, const RowShare& = {}) = delete;

  std::size_t rows() const { return rows_; }  // held by this process
  const RowShare& share() const { return share_; }
  std::size_t total_rows() const { return share_.total_rows(rows_); }
  std::size_t cols() const { return columns_.size(); }
  double operator()(std::size_t row, std::size_t col) const {
    const std::size_t slot = columns_[col];
    if (slot >= width_) return fill_[col];
    const double value = data_[row * width_ + slot];
    return is_missing(value) ? fill_[col] : value;
  }
  // What a missing cell of column `col` reads as.
  double fill(std::size_t col) const { return fill_[col]; }
  // Copies row `row` into out[0..cols()).
  void read_row(std::size_t row, double* out) const;

 private:
  std::vector<std::size_t> columns_;
  std::vector<double> fill_;
  const double* data_;  // the table's row-major values
  std::size_t rows_;
  std::size_t width_;
  RowShare share_;
};

// Per raw column: the mean and the population standard deviation (divisor R).
struct ColumnStatistics {
  std::vector<double> mean;
  std::vector<double> std_dev;
};

// Over every row of the input, divided or not.
ColumnStatistics column_statistics(const RawFeatures& raw);

}  // namespace tuq
