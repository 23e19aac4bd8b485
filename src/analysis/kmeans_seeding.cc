#include "analysis/kmeans_seeding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "analysis/chebyshev_kernels.h"
#include "analysis/parallel_work.h"
#include "analysis/row_folds.h"
#include "core/process_group.h"

namespace tuq {
namespace {

// Distance of every row to one centre, lowering its nearest distance where it is closer.
void lower_to_centre(const FeatureMatrix& data, const double* centre, RowScratch* scratch,
                     [[maybe_unused]] bool parallel) {
  const std::size_t n = data.rows(), m = data.cols();
#pragma omp parallel if (parallel)
  {
    double d[kBlock];
#pragma omp for schedule(static)
    for (std::size_t ch = 0; ch < chunk_count(n); ++ch) {
      for (std::size_t b = ch * kChunk, end = std::min(n, b + kChunk); b < end; b += kBlock) {
        const std::size_t len = std::min(kBlock, end - b);
        chebyshev_rows(data.data(), m, b, len, centre, d);
        for (std::size_t t = 0; t < len; ++t)
          scratch[b + t].nearest = std::min(scratch[b + t].nearest, d[t]);
      }
    }
  }
}

// The values of input row `row` of the data; with the rows divided, from the process that holds
// it, on every process.
void take_row(const FeatureMatrix& data, const RowShare& share, std::size_t row,
              FeatureMatrix& centres, std::size_t c) {
  const std::size_t m = data.cols();
  if (!share.divided) {
    for (std::size_t j = 0; j < m; ++j) centres(c, j) = data(row, j);
    return;
  }
  const bool held = row >= share.first && row - share.first < static_cast<std::size_t>(data.rows());
  const std::string own =
      held ? std::string(reinterpret_cast<const char*>(data.row(row - share.first).data()),
                         m * sizeof(double))
           : std::string();
  for (const std::string& values : group::gather_each(own, "seeding rows"))
    if (values.size() == m * sizeof(double))
      std::memcpy(centres.row(c).data(), values.data(), values.size());
}

// Where the walk of one process's rows ended: at the drawn row, or past its rows.
struct WalkEnd {
  std::uint64_t found = 0;     // 1 when the drawn row is this process's
  std::uint64_t row = 0;       // the drawn row, else the last row with a positive distance
  std::uint64_t positive = 0;  // 1 when the process has a row with a positive distance
};

// The drawn row of the whole walk: the first process's that found it (the processes hold the
// rows in order), else the last row with a positive distance of all.
std::size_t drawn_row(const WalkEnd& own, const RowShare& share) {
  if (!share.divided) return own.row;
  const std::string bytes(reinterpret_cast<const char*>(&own), sizeof own);
  std::size_t last_positive = 0;
  for (const std::string& each : group::gather_each(bytes, "seeding draws")) {
    WalkEnd end;
    std::memcpy(&end, each.data(), std::min(each.size(), sizeof end));
    if (end.found) return end.row;
    if (end.positive) last_positive = end.row;
  }
  return last_positive;
}

// Uniform draw in [0, 1) from 53 random bits.
double uniform01(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

}  // namespace

FeatureMatrix seed_centres(const FeatureMatrix& data, std::size_t k, std::mt19937_64& generator,
                           RowScratch* scratch, const RowShare& share) {
  const std::size_t held = data.rows(), n = share.total_rows(held), m = data.cols();
  FeatureMatrix centres(k, m);
  std::size_t first = static_cast<std::size_t>(uniform01(generator) * static_cast<double>(n));
  take_row(data, share, std::min(first, n - 1), centres, 0);
  for (std::size_t r = 0; r < held; ++r)
    scratch[r].nearest = std::numeric_limits<double>::infinity();
  // Threads or not as for the run's own passes, which search k centres a row.
  const bool parallel = worth_threads(held * k * m);
  for (std::size_t c = 1; c < k; ++c) {
    lower_to_centre(data, centres.row(c - 1).data(), scratch, parallel);
    // The sum of the distances in row order; `before`, that of the rows before this process's.
    double total = 0.0, before = 0.0;
    fold_rows_in_order(
        share, "seeding distances",
        [&] {
          before = total;
          double sum = total;
          for (std::size_t r = 0; r < held; ++r) sum += scratch[r].nearest;
          total = sum;
        },
        total);
    std::size_t chosen = 0;
    if (total > 0.0) {
      // Weighted by the distance itself; walk the cumulative sum in row order.
      const double target = uniform01(generator) * total;
      double running = before;
      WalkEnd end;
      for (std::size_t r = 0; r < held; ++r) {
        const double d = scratch[r].nearest;
        if (d > 0.0) {
          end.row = share.first + r;
          end.positive = 1;
        }
        running += d;
        if (running > target && d > 0.0) {
          end.found = 1;
          break;
        }
      }
      // Not found: rounding left the target just past the end.
      chosen = drawn_row(end, share);
    }
    take_row(data, share, chosen, centres, c);
  }
  return centres;
}

}  // namespace tuq
