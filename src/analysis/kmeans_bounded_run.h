#pragma once
// One K-means run with distance bounds (Hamerly's algorithm: one upper bound to the own
// centre and one lower bound to all others per row), so that most rows skip the search.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/chebyshev_kernels.h"
#include "analysis/kmeans_bounds.h"
#include "io/row_share.h"

namespace tuq {

struct KMeansRunOutcome {
  FeatureMatrix centres;
  double score;  // sum of row-to-centre distances of the last assignment
  int iterations;
};

// The per-row arrays and per-thread buffers of the runs on one data set and k, allocated once
// and reused by every run and by the seeding before it: a run writes each row's bounds in its
// first pass, so nothing needs clearing, and fresh memory (a page fault per 4 KiB on first
// touch) is paid once, not per run.
class KMeansWorkspace {
 public:
  // With the rows divided among a group of processes (`share`), `data` is this process's rows,
  // and the runs made in this workspace pass their sums on in row order.
  KMeansWorkspace(const FeatureMatrix& data, std::size_t k, const RowShare& share = {});

  // Lent to the seeding between runs, which keeps its distances there.
  RowScratch* row_scratch() { return row_scratch_.get(); }

 private:
  friend class BoundedRun;
  struct ThreadScratch {
    std::vector<std::uint32_t> pending;  // the chunk's rows to search
    std::vector<double> rows;            // one copied block of rows, column-major
    std::array<double, kBlock> best, index, second;
  };
  std::size_t n_, k_, m_;
  RowShare share_;
  double span_ = 0.0;  // the widest column span
  std::unique_ptr<std::uint32_t[]> label_;
  // Each row's bounds during a run, relative to the centres' drift and rounded outward; its
  // seeding distance before (see kmeans_bounds.h).
  std::unique_ptr<RowScratch[]> row_scratch_;
  std::vector<double> chunk_sums_;
  std::vector<std::int64_t> chunk_counts_;
  std::vector<ThreadScratch> thread_scratch_;
};

// Runs m_k-means from `centres` on the rows of `data` until no centre coordinate moves by
// `tolerance` or more, or `max_iterations` iterations. `workspace` must have been made for `data`
// and the number of centres.
KMeansRunOutcome run_bounded_kmeans(const FeatureMatrix& data, FeatureMatrix centres,
                                    int max_iterations, double tolerance,
                                    KMeansWorkspace& workspace);

}  // namespace tuq
