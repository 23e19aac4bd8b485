/*
 * Selects columns of a building table, works out a fill value for each, and computes the mean and
 * standard deviation of the selected columns. Every pass over the rows goes through
 * fold_rows_in_order together with the sums it adds to. The statistics take two passes, because
 * the deviations need the finished mean.
 */
#include "analysis/feature_matrix.h"

#include <cmath>

#include "analysis/row_folds.h"

namespace tuq {

// The parameter has been moved from by the time fill_ is sized, so the size is read from the
// member; columns_ must therefore be declared before fill_.
RawFeatures::RawFeatures(const BuildingTable& buildings, std::vector<std::size_t> columns,
                         const RowShare& share)
    : columns_(std::move(columns)),
      fill_(columns_.size(), 0.0),
      data_(buildings.value_data()),
      rows_(buildings.size()),
      width_(buildings.width()),
      share_(share) {
  std::vector<double> sum(cols(), 0.0);
  std::vector<std::size_t> present(cols(), 0);
  fold_rows_in_order(
      share_, "column fills",
      [&] {
        for (std::size_t r = 0; r < rows_; ++r) {
          const double* row = data_ + r * width_;
          for (std::size_t j = 0; j < cols(); ++j) {
            const std::size_t slot = columns_[j];
            // A slot beyond the table's width counts as missing, and the test keeps the read
            // inside the row.
            if (slot < width_ && !is_missing(row[slot])) {
              sum[j] += row[slot];
              ++present[j];
            }
          }
        }
      },
      sum, present);
  // Values 2, missing, 4 give a fill of 3. A column without any value keeps 0.
  for (std::size_t j = 0; j < cols(); ++j)
    if (present[j] > 0) fill_[j] = sum[j] / static_cast<double>(present[j]);
}

void RawFeatures::read_row(std::size_t row, double* out) const {
  for (std::size_t j = 0; j < cols(); ++j) out[j] = (*this)(row, j);
}

ColumnStatistics column_statistics(const RawFeatures& raw) {
  const std::size_t w = raw.cols();
  const double n = static_cast<double>(raw.total_rows());
  ColumnStatistics stats{std::vector<double>(w, 0.0), std::vector<double>(w, 0.0)};
  std::vector<double> row(w);
  fold_rows_in_order(
      raw.share(), "column sums",
      [&] {
        for (std::size_t r = 0; r < raw.rows(); ++r) {
          raw.read_row(r, row.data());
          for (std::size_t j = 0; j < w; ++j) stats.mean[j] += row[j];
        }
      },
      stats.mean);
  for (std::size_t j = 0; j < w; ++j) stats.mean[j] /= n;
  std::vector<double> squares(w, 0.0);
  fold_rows_in_order(
      raw.share(), "column squares",
      [&] {
        for (std::size_t r = 0; r < raw.rows(); ++r) {
          raw.read_row(r, row.data());
          for (std::size_t j = 0; j < w; ++j) {
            const double d = row[j] - stats.mean[j];
            squares[j] += d * d;
          }
        }
      },
      squares);
  // The divisor is n, not n - 1: values 1 and 3 give a deviation of 1.
  for (std::size_t j = 0; j < w; ++j) stats.std_dev[j] = std::sqrt(squares[j] / n);
  return stats;
}

}  // namespace tuq
