/*
 * Computes Chebyshev distances from rows to cluster centres and finds each row's nearest and
 * second nearest centre. copy_block and gather_rows turn row-major data into the column-major
 * block that nearest_block can search; chebyshev_rows skips that step and reads rows in place.
 * Column counts from 2 to 8 get loops with a fixed count, and others take a general path with the
 * same results. nearest_block hands whole groups of eight rows to nearest_eight and the remainder
 * to nearest_each, so those two must keep identical comparisons and tie rules.
 */
#include "analysis/chebyshev_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "analysis/multiversion.h"

namespace tuq {

TUQ_VECTOR_CLONES void chebyshev_block(const double* columns, std::size_t stride, std::size_t dims,
                                       std::size_t begin, std::size_t len, const double* centre,
                                       double* dist) {
  // Zero is a valid start because absolute differences are never negative. The columns then raise
  // it one at a time, so dist holds the maximum over the columns seen so far.
  for (std::size_t t = 0; t < len; ++t) dist[t] = 0.0;
  for (std::size_t j = 0; j < dims; ++j) {
    const double* col = columns + j * stride + begin;
    const double c = centre[j];
    for (std::size_t t = 0; t < len; ++t) {
      // A NaN difference compares false in the next step and leaves the distance as it was.
      const double d = std::fabs(col[t] - c);
      dist[t] = d > dist[t] ? d : dist[t];
    }
  }
}

namespace {

// A row's distance is the largest of its absolute differences, which is exact: the values equal
// the column-major kernel's, whatever order the columns are taken in.
template <std::size_t kDims>
[[gnu::always_inline]] inline void chebyshev_rows_of(const double* x, std::size_t dims,
                                                     std::size_t len, const double* centre,
                                                     double* dist) {
  // A kDims of 0 marks a count known only at run time. Otherwise the stride is a constant, and the
  // caller must pass data that really has kDims values per row.
  const std::size_t stride = kDims == 0 ? dims : kDims;
  for (std::size_t t = 0; t < len; ++t) {
    const double* row = x + t * stride;
    double d = 0.0;
    for (std::size_t j = 0; j < stride; ++j) {
      const double diff = std::fabs(row[j] - centre[j]);
      d = diff > d ? diff : d;
    }
    dist[t] = d;
  }
}

}  // namespace

TUQ_VECTOR_CLONES void chebyshev_rows(const double* data, std::size_t dims, std::size_t begin,
                                      std::size_t len, const double* centre, double* dist) {
  const double* x = data + begin * dims;
  // The reduced data has a few columns; a known count lets the compiler unroll each row.
  switch (dims) {
    case 2:
      return chebyshev_rows_of<2>(x, dims, len, centre, dist);
    case 3:
      return chebyshev_rows_of<3>(x, dims, len, centre, dist);
    case 4:
      return chebyshev_rows_of<4>(x, dims, len, centre, dist);
    case 5:
      return chebyshev_rows_of<5>(x, dims, len, centre, dist);
    case 6:
      return chebyshev_rows_of<6>(x, dims, len, centre, dist);
    case 7:
      return chebyshev_rows_of<7>(x, dims, len, centre, dist);
    case 8:
      return chebyshev_rows_of<8>(x, dims, len, centre, dist);
    default:
      return chebyshev_rows_of<0>(x, dims, len, centre, dist);
  }
}

namespace {

// Eight rows at a time, their columns held in registers while every centre passes by, and the
// nearest, its index and the second nearest kept there too: the distances never go to memory.
// The same comparisons as the general loop below, row by row, so the same results.
using Lanes = double __attribute__((vector_size(64)));
using LaneBits = std::int64_t __attribute__((vector_size(64)));

// Handles the eight rows starting at offset `at`, which applies to the inputs and the three
// outputs alike. All eight must exist, since full vectors are loaded and stored.
template <std::size_t kDims>
[[gnu::always_inline]] inline void nearest_eight(const double* columns, std::size_t stride,
                                                 std::size_t at, const double* centres,
                                                 std::size_t k, double* best_dist,
                                                 double* best_index, double* second_dist) {
  // The largest signed 64-bit integer has every bit set but the top one. ANDing a double's bits
  // with it clears the sign, which gives the absolute value in all lanes without a branch: -2.5
  // becomes 2.5.
  const LaneBits magnitude = LaneBits{} + std::numeric_limits<std::int64_t>::max();
  Lanes x[kDims];
  // Loading through memcpy puts no alignment demand on the column pointers, which may start at any
  // row.
  for (std::size_t j = 0; j < kDims; ++j)
    std::memcpy(&x[j], columns + j * stride + at, sizeof(Lanes));
  // The index starts at 0 for the first centre. Second starts at infinity and stays there when
  // there is only one centre.
  Lanes best{}, index{}, second = Lanes{} + std::numeric_limits<double>::infinity();
  for (std::size_t c = 0; c < k; ++c) {
    const double* centre = centres + c * kDims;
    Lanes d{};
    for (std::size_t j = 0; j < kDims; ++j) {
      const Lanes diff = (Lanes)((LaneBits)(x[j] - centre[j]) & magnitude);
      d = diff > d ? diff : d;
    }
    if (c == 0) {
      best = d;
      continue;
    }
    // The mask is taken before best changes, and second is updated before best because a closer
    // centre pushes the old best down to second. Distances 5, 3, 4 go from (best 5, second
    // infinity) to (3, 5) and end at (3, 4) with index 1. The strict comparison leaves a tie with
    // the lower centre, while the tied distance becomes second.
    const auto closer = d < best;
    const Lanes other = d < second ? d : second;
    second = closer ? best : other;
    best = closer ? d : best;
    index = closer ? Lanes{} + static_cast<double>(c) : index;
  }
  std::memcpy(best_dist + at, &best, sizeof(Lanes));
  std::memcpy(best_index + at, &index, sizeof(Lanes));
  std::memcpy(second_dist + at, &second, sizeof(Lanes));
}

// Returns how many rows it finished, a multiple of eight: for 21 rows it does 16 and leaves 5 to
// the caller. `begin` is added to the column pointer only, so outputs are indexed from 0.
template <std::size_t kDims>
[[gnu::always_inline]] inline std::size_t nearest_by_eights(const double* columns,
                                                            std::size_t stride, std::size_t begin,
                                                            std::size_t len, const double* centres,
                                                            std::size_t k, double* best_dist,
                                                            double* best_index,
                                                            double* second_dist) {
  constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(double);
  std::size_t t = 0;
  for (; t + kLanes <= len; t += kLanes)
    nearest_eight<kDims>(columns + begin, stride, t, centres, k, best_dist, best_index,
                         second_dist);
  return t;
}

// Any column count: the distances to each centre in turn, then the selects.
[[gnu::always_inline]] inline void nearest_each(const double* columns, std::size_t stride,
                                                std::size_t dims, std::size_t begin,
                                                std::size_t len, const double* centres,
                                                std::size_t k, double* best_dist,
                                                double* best_index, double* second_dist) {
  // This fixed buffer is why len may not exceed kBlock.
  double d[kBlock];
  // The first centre's distances go straight into best_dist as the starting best, so the loop over
  // centres begins at 1 and needs no special case.
  chebyshev_block(columns, stride, dims, begin, len, centres, best_dist);
  for (std::size_t t = 0; t < len; ++t) {
    best_index[t] = 0.0;
    second_dist[t] = std::numeric_limits<double>::infinity();
  }
  for (std::size_t c = 1; c < k; ++c) {
    chebyshev_block(columns, stride, dims, begin, len, centres + c * dims, d);
    const double index = static_cast<double>(c);
    for (std::size_t t = 0; t < len; ++t) {
      const bool closer = d[t] < best_dist[t];
      // As in nearest_eight, the runner-up is settled from the old best before best_dist is
      // overwritten. Writing all three outputs unconditionally keeps the loop free of branches so
      // that it can vectorise.
      const double other = d[t] < second_dist[t] ? d[t] : second_dist[t];
      second_dist[t] = closer ? best_dist[t] : other;
      best_dist[t] = closer ? d[t] : best_dist[t];
      best_index[t] = closer ? index : best_index[t];
    }
  }
}

}  // namespace

TUQ_VECTOR_CLONES void nearest_block(const double* columns, std::size_t stride, std::size_t dims,
                                     std::size_t begin, std::size_t len, const double* centres,
                                     std::size_t k, double* best_dist, double* best_index,
                                     double* second_dist) {
  // Whole groups of eight rows by the kernel for their column count, the rest as below.
  std::size_t done = 0;
  if (k > 0) {
    // Other column counts leave done at 0, so nearest_each takes the whole block. With 4 columns
    // and 100 rows, 96 go by eights and 4 remain.
    switch (dims) {
      case 2:
        done = nearest_by_eights<2>(columns, stride, begin, len, centres, k, best_dist, best_index,
                                    second_dist);
        break;
      case 3:
        done = nearest_by_eights<3>(columns, stride, begin, len, centres, k, best_dist, best_index,
                                    second_dist);
        break;
      case 4:
        done = nearest_by_eights<4>(columns, stride, begin, len, centres, k, best_dist, best_index,
                                    second_dist);
        break;
      case 5:
        done = nearest_by_eights<5>(columns, stride, begin, len, centres, k, best_dist, best_index,
                                    second_dist);
        break;
      case 6:
        done = nearest_by_eights<6>(columns, stride, begin, len, centres, k, best_dist, best_index,
                                    second_dist);
        break;
      case 7:
        done = nearest_by_eights<7>(columns, stride, begin, len, centres, k, best_dist, best_index,
                                    second_dist);
        break;
      case 8:
        done = nearest_by_eights<8>(columns, stride, begin, len, centres, k, best_dist, best_index,
                                    second_dist);
        break;
      default:
        break;
    }
  }
  if (done == len) return;
  // The inputs move on through `begin`, since each column is found from its own stride offset,
  // while the output pointers are advanced directly. Both must shift by the same amount or results
  // land on the wrong rows.
  nearest_each(columns, stride, dims, begin + done, len - done, centres, k, best_dist + done,
               best_index + done, second_dist + done);
}

namespace {

template <std::size_t kDims>
void copy_block_of(const double* x, std::size_t dims, std::size_t len, double* columns) {
  const std::size_t stride = kDims == 0 ? dims : kDims;
  // Row p, column j lands at j * kBlock + p, so row 3 of column 2 goes to slot 515. The stride
  // stays kBlock even for a short block, so the caller's buffer needs dims * kBlock values and
  // readers must pass kBlock as their stride.
  for (std::size_t p = 0; p < len; ++p, x += stride)
    for (std::size_t j = 0; j < stride; ++j) columns[j * kBlock + p] = x[j];
}

template <std::size_t kDims>
void gather_rows_of(const double* data, std::size_t dims, const std::uint32_t* rows,
                    std::size_t count, double* columns) {
  constexpr std::size_t kAhead = 16;
  const std::size_t stride = kDims == 0 ? dims : kDims;
  for (std::size_t p = 0; p < count; ++p) {
    // The bound keeps the look-ahead inside the row list; the last 16 rows were already requested
    // by earlier turns, or get no prefetch when the list is that short. The prefetch is only a
    // hint and does not affect the values copied.
    if (p + kAhead < count) __builtin_prefetch(data + rows[p + kAhead] * stride);
    const double* x = data + static_cast<std::size_t>(rows[p]) * stride;
    for (std::size_t j = 0; j < stride; ++j) columns[j * kBlock + p] = x[j];
  }
}

}  // namespace

// Both copies are a row's values scattered one to a column; with the count of columns known,
// a row is a few moves rather than a loop.
void copy_block(const double* data, std::size_t dims, std::size_t begin, std::size_t len,
                double* columns) {
  const double* x = data + begin * dims;
  // The case must match dims exactly, because the chosen template steps through the data by its
  // own constant.
  switch (dims) {
    case 2:
      return copy_block_of<2>(x, dims, len, columns);
    case 3:
      return copy_block_of<3>(x, dims, len, columns);
    case 4:
      return copy_block_of<4>(x, dims, len, columns);
    case 5:
      return copy_block_of<5>(x, dims, len, columns);
    case 6:
      return copy_block_of<6>(x, dims, len, columns);
    case 7:
      return copy_block_of<7>(x, dims, len, columns);
    case 8:
      return copy_block_of<8>(x, dims, len, columns);
    default:
      return copy_block_of<0>(x, dims, len, columns);
  }
}

void gather_rows(const double* data, std::size_t dims, const std::uint32_t* rows, std::size_t count,
                 double* columns) {
  // Output row p holds data row rows[p], so results computed on the block must be mapped back
  // through the same list. A row listed twice is simply copied twice.
  switch (dims) {
    case 2:
      return gather_rows_of<2>(data, dims, rows, count, columns);
    case 3:
      return gather_rows_of<3>(data, dims, rows, count, columns);
    case 4:
      return gather_rows_of<4>(data, dims, rows, count, columns);
    case 5:
      return gather_rows_of<5>(data, dims, rows, count, columns);
    case 6:
      return gather_rows_of<6>(data, dims, rows, count, columns);
    case 7:
      return gather_rows_of<7>(data, dims, rows, count, columns);
    case 8:
      return gather_rows_of<8>(data, dims, rows, count, columns);
    default:
      return gather_rows_of<0>(data, dims, rows, count, columns);
  }
}

}  // namespace tuq
