#pragma once
// One K-means run with distance bounds (Hamerly's algorithm: one upper bound to the own
// centre and one lower bound to all others per row), so that most rows skip the search.

#include "analysis/chebyshev_kernels.h"

namespace tuq {

struct KMeansRunOutcome {
  FeatureMatrix centres;
  double score;  // sum of row-to-centre distances of the last assignment
  int iterations;
};

// Runs m_k-means from `centres` on `data` (the column-major copy of `rows`) until no centre
// coordinate moves by `tolerance` or more, or `max_iterations` iterations.
KMeansRunOutcome run_bounded_kmeans(const ColumnData& data, const FeatureMatrix& rows,
                                    FeatureMatrix centres, int max_iterations, double tolerance);

}  // namespace tuq
