#include "analysis/chebyshev_kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/multiversion.h"

namespace tuq {

TUQ_VECTOR_CLONES void chebyshev_block(const double* columns, std::size_t stride, std::size_t dims,
                                       std::size_t begin, std::size_t len, const double* centre,
                                       double* dist) {
  for (std::size_t t = 0; t < len; ++t) dist[t] = 0.0;
  for (std::size_t j = 0; j < dims; ++j) {
    const double* col = columns + j * stride + begin;
    const double c = centre[j];
    for (std::size_t t = 0; t < len; ++t) {
      const double d = std::fabs(col[t] - c);
      dist[t] = d > dist[t] ? d : dist[t];
    }
  }
}

TUQ_VECTOR_CLONES void nearest_block(const double* columns, std::size_t stride, std::size_t dims,
                                     std::size_t begin, std::size_t len, const double* centres,
                                     std::size_t k, double* best_dist, double* best_index,
                                     double* second_dist) {
  double d[kBlock];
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
      const double other = d[t] < second_dist[t] ? d[t] : second_dist[t];
      second_dist[t] = closer ? best_dist[t] : other;
      best_dist[t] = closer ? d[t] : best_dist[t];
      best_index[t] = closer ? index : best_index[t];
    }
  }
}

void copy_block(const double* data, std::size_t dims, std::size_t begin, std::size_t len,
                double* columns) {
  const double* x = data + begin * dims;
  for (std::size_t p = 0; p < len; ++p, x += dims)
    for (std::size_t j = 0; j < dims; ++j) columns[j * kBlock + p] = x[j];
}

void gather_rows(const double* data, std::size_t dims, const std::uint32_t* rows, std::size_t count,
                 double* columns) {
  constexpr std::size_t kAhead = 16;
  for (std::size_t p = 0; p < count; ++p) {
    if (p + kAhead < count) __builtin_prefetch(data + rows[p + kAhead] * dims);
    const double* x = data + static_cast<std::size_t>(rows[p]) * dims;
    for (std::size_t j = 0; j < dims; ++j) columns[j * kBlock + p] = x[j];
  }
}

}  // namespace tuq
