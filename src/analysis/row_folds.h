#pragma once
// Passes over the rows of a table divided among a group of processes, taken in row order: each
// process adds its rows to the sums the process before it passed on, so every sum takes its
// rows one after another exactly as one process would, and its bits do not depend on how many
// processes there are. What a fold carries is sums of columns, kilobytes, not rows.

#include <Eigen/Core>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/feature_matrix.h"
#include "core/process_group.h"
#include "io/row_share.h"

namespace tuq {
namespace folds {

template <class T>
concept Plain = std::is_trivially_copyable_v<T>;

template <Plain T>
std::pair<char*, std::size_t> bytes_of(T& value) {
  return {reinterpret_cast<char*>(&value), sizeof value};
}
template <Plain T>
std::pair<char*, std::size_t> bytes_of(std::vector<T>& values) {
  return {reinterpret_cast<char*>(values.data()), values.size() * sizeof(T)};
}
template <class Scalar, int Rows, int Cols, int Options>
std::pair<char*, std::size_t> bytes_of(Eigen::Matrix<Scalar, Rows, Cols, Options>& matrix) {
  return {reinterpret_cast<char*>(matrix.data()),
          static_cast<std::size_t>(matrix.size()) * sizeof(Scalar)};
}

template <class... Carried>
std::string pack(Carried&... carried) {
  std::string bytes;
  (bytes.append(bytes_of(carried).first, bytes_of(carried).second), ...);
  return bytes;
}

// Every process shapes what it carries alike, so the bytes fit in order.
template <class... Carried>
void unpack(const std::string& bytes, Carried&... carried) {
  std::size_t at = 0;
  const auto take = [&](std::pair<char*, std::size_t> into) {
    if (into.second > 0) std::memcpy(into.first, bytes.data() + at, into.second);
    at += into.second;
  };
  (take(bytes_of(carried)), ...);
}

}  // namespace folds

// Runs add(), which adds this process's rows to `carried` (plain values, vectors of them or
// matrices, shaped before the fold). With the rows divided, each process runs it in rank order
// from what the process before it carried, and every process ends with what the last one
// carried: the sums over every row.
template <class Add, class... Carried>
void fold_rows_in_order(const RowShare& share, std::string_view stage, Add&& add,
                        Carried&... carried) {
  if (!share.divided) {
    add();
    return;
  }
  const std::string all = group::pass_along(
      [&](std::string before) {
        if (group::rank() > 0) folds::unpack(before, carried...);
        add();
        return folds::pack(carried...);
      },
      stage);
  folds::unpack(all, carried...);
}

// The listed rows (input row numbers) of a matrix whose rows `own` are this process's, in the
// order listed, on every process: each process sends the listed rows it holds.
FeatureMatrix rows_at(const FeatureMatrix& own, const RowShare& share,
                      const std::vector<std::size_t>& rows);

// Fills the rows of `all`, a matrix of every row whose rows of this process are set, with every
// other process's rows, on every process. Nothing to do when the rows are not divided.
void share_rows(FeatureMatrix& all, const RowShare& share);

// The rows of `own`, this process's rows, joined with every other process's in rank order on
// every process: the whole matrix (`own` itself when the rows are not divided).
FeatureMatrix gather_rows(FeatureMatrix own, const RowShare& share);

}  // namespace tuq
