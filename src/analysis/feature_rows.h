#pragma once
// The standardised features as a source of row blocks: held in a matrix, or computed from the
// table a block at a time. The stages that only pass over the features (the PCA fit and the
// projection) read them in blocks, so that ten million buildings need not hold a standardised
// copy of their table beside the table itself.

#include <cstddef>
#include <functional>

#include "analysis/feature_matrix.h"
#include "io/row_share.h"

namespace tuq {

class FeatureRows {
 public:
  // Writes rows [begin, begin + count) row-major into out[0 .. count * cols).
  using Fill = std::function<void(std::size_t begin, std::size_t count, double* out)>;

  // The rows of `matrix`, which must outlive this object.
  FeatureRows(const FeatureMatrix& matrix);  // NOLINT(google-explicit-constructor): a view
  FeatureRows(FeatureMatrix&&) = delete;
  // With the rows divided among a group of processes (`share`), these are this process's.
  FeatureRows(std::size_t rows, std::size_t cols, Fill fill, const RowShare& share = {});

  std::size_t rows() const { return rows_; }
  const RowShare& share() const { return share_; }
  std::size_t total_rows() const { return share_.total_rows(rows_); }
  std::size_t cols() const { return cols_; }
  // Rows [begin, begin + count) into the top rows of `block`, which grows to hold them.
  void read(std::size_t begin, std::size_t count, FeatureMatrix& block) const;
  // Every row in one matrix.
  FeatureMatrix materialise() const;

 private:
  std::size_t rows_;
  std::size_t cols_;
  Fill fill_;
  RowShare share_;
};

}  // namespace tuq
