#include "analysis/kmeans_seeding.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "analysis/chebyshev_kernels.h"
#include "analysis/parallel_work.h"

namespace tuq {
namespace {

// Distance of every row to one centre, lowering its nearest distance where it is closer.
void lower_to_centre(const FeatureMatrix& data, const double* centre, RowScratch* scratch,
                     [[maybe_unused]] bool parallel) {
  const std::size_t n = data.rows(), m = data.cols();
#pragma omp parallel if (parallel)
  {
    std::vector<double> block(kBlock * m);
    double d[kBlock];
#pragma omp for schedule(static)
    for (std::size_t ch = 0; ch < chunk_count(n); ++ch) {
      for (std::size_t b = ch * kChunk, end = std::min(n, b + kChunk); b < end; b += kBlock) {
        const std::size_t len = std::min(kBlock, end - b);
        copy_block(data.data(), m, b, len, block.data());
        chebyshev_block(block.data(), kBlock, m, 0, len, centre, d);
        for (std::size_t t = 0; t < len; ++t)
          scratch[b + t].nearest = std::min(scratch[b + t].nearest, d[t]);
      }
    }
  }
}

// Uniform draw in [0, 1) from 53 random bits.
double uniform01(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

}  // namespace

FeatureMatrix seed_centres(const FeatureMatrix& data, std::size_t k, std::mt19937_64& generator,
                           RowScratch* scratch) {
  const std::size_t n = data.rows(), m = data.cols();
  FeatureMatrix centres(k, m);
  const auto take_row = [&](std::size_t c, std::size_t row) {
    for (std::size_t j = 0; j < m; ++j) centres(c, j) = data(row, j);
  };
  std::size_t first = static_cast<std::size_t>(uniform01(generator) * static_cast<double>(n));
  take_row(0, std::min(first, n - 1));
  for (std::size_t r = 0; r < n; ++r) scratch[r].nearest = std::numeric_limits<double>::infinity();
  // Threads or not as for the run's own passes, which search k centres a row.
  const bool parallel = worth_threads(n * k * m);
  for (std::size_t c = 1; c < k; ++c) {
    lower_to_centre(data, centres.row(c - 1).data(), scratch, parallel);
    double total = 0.0;
    for (std::size_t r = 0; r < n; ++r) total += scratch[r].nearest;
    std::size_t chosen = 0;
    if (total > 0.0) {
      // Weighted by the distance itself; walk the cumulative sum in row order.
      const double target = uniform01(generator) * total;
      double running = 0.0;
      std::size_t last_positive = 0;
      bool found = false;
      for (std::size_t r = 0; r < n; ++r) {
        const double d = scratch[r].nearest;
        if (d > 0.0) last_positive = r;
        running += d;
        if (running > target && d > 0.0) {
          chosen = r;
          found = true;
          break;
        }
      }
      if (!found) chosen = last_positive;  // rounding left the target just past the end
    }
    take_row(c, chosen);
  }
  return centres;
}

}  // namespace tuq
