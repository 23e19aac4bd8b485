#include "analysis/kmeans.h"

#include <array>
#include <limits>
#include <random>

#include "analysis/chebyshev_kernels.h"
#include "analysis/kmeans_bounded_run.h"
#include "analysis/kmeans_seeding.h"
#include "analysis/parallel_work.h"
#include "core/progress.h"

namespace tuq {

Result<KMeansModel> fit_kmeans(const FeatureMatrix& data, const KMeansSettings& settings) {
  const ColumnData columns = column_copy(data);
  KMeansWorkspace workspace(columns, settings.clusters);
  std::vector<double> nearest_seed;  // the seeding's per-row distances, reused by every run
  std::mt19937_64 generator(settings.seed);
  KMeansModel best;
  best.score = std::numeric_limits<double>::infinity();
  bool have_best = false;
  progress().start("K-means", static_cast<std::uint64_t>(settings.runs));
  for (int run = 0; run < settings.runs; ++run) {
    KMeansRunOutcome outcome = run_bounded_kmeans(
        columns, data, seed_centres(columns, settings.clusters, generator, nearest_seed),
        settings.max_iterations, settings.tolerance, workspace);
    best.iterations_per_run.push_back(outcome.iterations);
    if (outcome.score < best.score) {
      best.score = outcome.score;
      best.centres = std::move(outcome.centres);
      have_best = true;
    }
    progress().advance(1);
  }
  progress().finish();
  if (!have_best) return fail("Fitting failed: No inertia improvement (-inf)");
  return best;
}

KMeansModel kmeans_single_run(const FeatureMatrix& data, FeatureMatrix initial_centres,
                              const KMeansSettings& settings) {
  const ColumnData columns = column_copy(data);
  KMeansWorkspace workspace(columns, static_cast<std::size_t>(initial_centres.rows()));
  KMeansRunOutcome outcome =
      run_bounded_kmeans(columns, data, std::move(initial_centres), settings.max_iterations,
                         settings.tolerance, workspace);
  return {std::move(outcome.centres), outcome.score, {outcome.iterations}};
}

std::vector<std::uint64_t> assign_to_centres(const FeatureMatrix& data,
                                             const FeatureMatrix& centres) {
  // Blocks of consecutive rows are copied column-major on the way, rather than the whole
  // matrix at once: the same distances without a second copy of the data in memory.
  const std::size_t n = data.rows(), m = data.cols(), k = centres.rows();
  std::vector<std::uint64_t> label(n);
  const bool parallel = worth_threads(n * k * m);
  std::vector<double> blocks((parallel ? max_threads() : 1) * kBlock * m);
#pragma omp parallel if (parallel)
  {
    double* block = blocks.data() + thread_number() * kBlock * m;
    std::array<std::uint32_t, kBlock> rows;
    std::array<double, kBlock> best, index, second;
#pragma omp for schedule(static)
    for (std::size_t ch = 0; ch < chunk_count(n); ++ch) {
      for (std::size_t b = ch * kChunk, end = std::min(n, b + kChunk); b < end; b += kBlock) {
        const std::size_t len = std::min(kBlock, end - b);
        for (std::size_t t = 0; t < len; ++t) rows[t] = static_cast<std::uint32_t>(b + t);
        gather_rows(data.data(), m, rows.data(), len, block);
        nearest_block(block, kBlock, m, 0, len, centres.data(), k, best.data(), index.data(),
                      second.data());
        for (std::size_t t = 0; t < len; ++t) label[b + t] = static_cast<std::uint64_t>(index[t]);
      }
    }
  }
  return label;
}

}  // namespace tuq
