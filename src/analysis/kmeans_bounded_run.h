#pragma once
// One K-means run with distance bounds (Hamerly's algorithm: one upper bound to the own
// centre and one lower bound to all others per row), so that most rows skip the search.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/chebyshev_kernels.h"

namespace tuq {

struct KMeansRunOutcome {
  FeatureMatrix centres;
  double score;  // sum of row-to-centre distances of the last assignment
  int iterations;
};

// The per-row arrays and per-thread buffers of the runs on one data set and k, allocated once
// and reused by every run: a run writes each row's bounds in its first pass, so nothing needs
// clearing, and fresh memory (a page fault per 4 KiB on first touch) is paid once, not per run.
class KMeansWorkspace {
 public:
  KMeansWorkspace(const ColumnData& data, std::size_t k);

 private:
  friend class BoundedRun;
  struct Scratch {
    std::vector<std::uint32_t> pending;  // the chunk's rows to search
    std::vector<double> rows;            // one gathered block of them, column-major
    std::array<double, kBlock> best, index, second;
  };
  std::size_t n_, k_, m_;
  double span_ = 0.0;  // the widest column span
  std::unique_ptr<std::uint32_t[]> label_;
  // Upper bound to the own centre minus its drift; lower bound to the others plus the own
  // centre's other_drift; floats rounded outward (see kmeans_bounds.h).
  std::unique_ptr<float[]> upper_, lower_;
  std::vector<double> chunk_sums_;
  std::vector<std::int64_t> chunk_counts_;
  std::vector<Scratch> scratch_;
};

// Runs m_k-means from `centres` on `data` (the column-major copy of `rows`) until no centre
// coordinate moves by `tolerance` or more, or `max_iterations` iterations. `workspace` must
// have been made for `data` and the number of centres.
KMeansRunOutcome run_bounded_kmeans(const ColumnData& data, const FeatureMatrix& rows,
                                    FeatureMatrix centres, int max_iterations, double tolerance,
                                    KMeansWorkspace& workspace);

}  // namespace tuq
