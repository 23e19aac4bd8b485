#include "analysis/kmeans.h"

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
  std::mt19937_64 generator(settings.seed);
  KMeansModel best;
  best.score = std::numeric_limits<double>::infinity();
  bool have_best = false;
  progress().start("K-means", static_cast<std::uint64_t>(settings.runs));
  for (int run = 0; run < settings.runs; ++run) {
    KMeansRunOutcome outcome =
        run_bounded_kmeans(columns, data, seed_centres(columns, settings.clusters, generator),
                           settings.max_iterations, settings.tolerance);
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
  KMeansRunOutcome outcome = run_bounded_kmeans(columns, data, std::move(initial_centres),
                                                settings.max_iterations, settings.tolerance);
  return {std::move(outcome.centres), outcome.score, {outcome.iterations}};
}

std::vector<std::uint64_t> assign_to_centres(const FeatureMatrix& data,
                                             const FeatureMatrix& centres) {
  const ColumnData columns = column_copy(data);
  const std::size_t n = data.rows();
  std::vector<std::uint32_t> label(n);
  std::vector<double> dist(n), second(n);
#pragma omp parallel for schedule(static) if (worth_threads(n * centres.rows() * centres.cols()))
  for (std::size_t ch = 0; ch < chunk_count(n); ++ch) {
    const std::size_t begin = ch * kChunk, end = std::min(n, begin + kChunk);
    nearest_in_range(columns, centres, begin, end, &label[begin], &dist[begin], &second[begin]);
  }
  return {label.begin(), label.end()};
}

}  // namespace tuq
