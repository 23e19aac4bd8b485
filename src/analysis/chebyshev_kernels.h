#pragma once
// The Chebyshev distance kernels that K-means seeding, its runs and the final assignment share.
// The hot loops run down a column across many rows, so the rows are searched a block at a time,
// copied column-major into a small buffer on the way (the data itself stays row-major: the runs
// fetch scattered rows whole, and a second copy of the data would cost its size in memory);
// each kernel is compiled for several vector widths and chosen at load time.

#include <Eigen/Core>
#include <cstddef>
#include <cstdint>

#include "analysis/feature_matrix.h"

namespace tuq {

inline constexpr std::size_t kBlock = 256;
// Rows are processed in fixed chunks: each chunk's partial sums are taken in row order and the
// chunks are merged in chunk order, so the result does not depend on which thread ran which
// chunk, nor on how many threads there are.
inline constexpr std::size_t kChunk = 4096;

inline std::size_t chunk_count(std::size_t n) { return (n + kChunk - 1) / kChunk; }

// Chebyshev distance from rows [begin, begin+len) of the column-major data to one centre,
// into dist[0..len).
void chebyshev_block(const double* columns, std::size_t stride, std::size_t dims, std::size_t begin,
                     std::size_t len, const double* centre, double* dist);

// The same distances from rows [begin, begin+len) of the row-major data (`dims` values a row),
// read in place: for one centre, copying the rows into a column-major block first costs more
// than the distances themselves.
void chebyshev_rows(const double* data, std::size_t dims, std::size_t begin, std::size_t len,
                    const double* centre, double* dist);

// Nearest of k centres (row-major k x dims) for rows [begin, begin+len) of column-major data,
// len <= kBlock: ties to the lower centre, the index kept as a double so that the selects
// vectorise at the distance width; also the distance to the second nearest.
void nearest_block(const double* columns, std::size_t stride, std::size_t dims, std::size_t begin,
                   std::size_t len, const double* centres, std::size_t k, double* best_dist,
                   double* best_index, double* second_dist);

// Copies the rows [begin, begin+len) (len <= kBlock) of the row-major data into a column-major
// block of stride kBlock.
void copy_block(const double* data, std::size_t dims, std::size_t begin, std::size_t len,
                double* columns);

// Copies the listed rows (count <= kBlock) of the row-major data into a column-major block of
// stride kBlock, fetching ahead: the rows are scattered, and waiting on each one's cache miss in
// turn would cost more than the arithmetic on them.
void gather_rows(const double* data, std::size_t dims, const std::uint32_t* rows, std::size_t count,
                 double* columns);

// Chebyshev distance from point x to centre c; the same value the block kernels compute.
inline double point_distance(const double* x, const FeatureMatrix& centres, std::size_t c) {
  const double* centre = centres.row(c).data();
  double d = 0.0;
  for (Eigen::Index j = 0; j < centres.cols(); ++j) {
    const double diff = std::fabs(x[j] - centre[j]);
    d = diff > d ? diff : d;
  }
  return d;
}

}  // namespace tuq
