/*
 * Serves feature rows through one fill callback, whether they lie in a matrix or are computed on
 * demand: read asks it for a block, materialise for all rows at once.
 */
#include "analysis/feature_rows.h"

#include <algorithm>

#include "core/huge_pages.h"

namespace tuq {

FeatureRows::FeatureRows(const FeatureMatrix& matrix)
    : FeatureRows(static_cast<std::size_t>(matrix.rows()), static_cast<std::size_t>(matrix.cols()),
                  [&matrix](std::size_t begin, std::size_t count, double* out) {
                    const auto cols = static_cast<std::size_t>(matrix.cols());
                    std::copy_n(matrix.data() + begin * cols, count * cols, out);
                  }) {}

FeatureRows::FeatureRows(std::size_t rows, std::size_t cols, Fill fill, const RowShare& share)
    : rows_(rows), cols_(cols), fill_(std::move(fill)), share_(share) {}

void FeatureRows::read(std::size_t begin, std::size_t count, FeatureMatrix& block) const {
  // A block with rows to spare keeps its size, so reading 100 rows into a 256-row block leaves
  // rows 100 to 255 with their old values; go by count, not block.rows().
  if (static_cast<std::size_t>(block.rows()) < count ||
      static_cast<std::size_t>(block.cols()) != cols_)
    block.resize(static_cast<Eigen::Index>(count), static_cast<Eigen::Index>(cols_));
  if (count * cols_ > 0) fill_(begin, count, block.data());
}

FeatureMatrix FeatureRows::materialise() const {
  FeatureMatrix all(static_cast<Eigen::Index>(rows_), static_cast<Eigen::Index>(cols_));
  advise_huge_pages(all.data(), sizeof(double) * all.size());
  if (all.size() > 0) fill_(0, rows_, all.data());
  return all;
}

}  // namespace tuq
