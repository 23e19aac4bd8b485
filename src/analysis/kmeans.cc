#include "analysis/kmeans.h"

#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "analysis/chebyshev_kernels.h"
#include "analysis/kmeans_bounded_run.h"
#include "analysis/kmeans_euclidean.h"
#include "analysis/kmeans_seeding.h"
#include "analysis/parallel_work.h"
#include "core/process_group.h"
#include "core/progress.h"

namespace tuq {

namespace {

// A group of processes shares the runs: run r is fitted by process r mod size. Each run's
// outcome, as bytes: its score, its iteration count, then its centres row by row.
std::string outcome_bytes(const KMeansRunOutcome& outcome) {
  std::string bytes;
  const auto put = [&](const auto& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  put(outcome.score);
  put(static_cast<std::int64_t>(outcome.iterations));
  for (Eigen::Index c = 0; c < outcome.centres.rows(); ++c)
    for (Eigen::Index j = 0; j < outcome.centres.cols(); ++j) put(outcome.centres(c, j));
  return bytes;
}

KMeansRunOutcome outcome_from(const char* bytes, Eigen::Index k, Eigen::Index m) {
  KMeansRunOutcome outcome{FeatureMatrix(k, m), 0.0, 0};
  const auto get = [&](auto& value) {
    std::memcpy(&value, bytes, sizeof value);
    bytes += sizeof value;
  };
  std::int64_t iterations = 0;
  get(outcome.score);
  get(iterations);
  outcome.iterations = static_cast<int>(iterations);
  for (Eigen::Index c = 0; c < k; ++c)
    for (Eigen::Index j = 0; j < m; ++j) get(outcome.centres(c, j));
  return outcome;
}

}  // namespace

Result<KMeansModel> fit_kmeans(const FeatureMatrix& data, const KMeansSettings& settings,
                               const RowShare& share) {
  // Only the size profile divides rows, and it clusters with the Chebyshev distance; every
  // process of a group fits the same Euclidean runs.
  if (settings.distance == Distance::Euclidean) {
    if (share.divided) return fail("The Euclidean K-means needs every row in one process");
    KMeansModel model = fit_euclidean_kmeans(data, settings);
    if (!std::isfinite(model.score)) return fail("Fitting failed: No inertia improvement (-inf)");
    return model;
  }
  // Divided rows meet at every pass: what each stage sent is said once, for all the runs.
  const group::SentTally sent;
  KMeansWorkspace workspace(data, settings.clusters, share);
  std::mt19937_64 generator(settings.seed);
  // Rows divided: every process takes part in every run, as one of its rows' holders.
  const int members = share.divided ? 1 : group::size(), me = share.divided ? 0 : group::rank();
  // Every process seeds every run, so that each run starts from the generator's state after
  // the runs before it, exactly as in one process; it fits only its own runs.
  std::vector<int> own_runs;
  for (int run = me; run < settings.runs; run += members) own_runs.push_back(run);
  progress().start("K-means", own_runs.size());
  std::vector<FeatureMatrix> seeds;
  for (int run = 0; run < settings.runs; ++run)
    seeds.push_back(
        seed_centres(data, settings.clusters, generator, workspace.row_scratch(), share));
  std::vector<std::optional<KMeansRunOutcome>> outcomes(static_cast<std::size_t>(settings.runs));
  const auto fit = [&](int run, KMeansWorkspace& space) {
    const auto r = static_cast<std::size_t>(run);
    outcomes[r] = run_bounded_kmeans(data, std::move(seeds[r]), settings.max_iterations,
                                     settings.tolerance, space);
    progress().advance(1);
  };
  // A run too small to share its rows between threads runs whole on one, beside the others: a
  // run's result does not depend on the thread that fits it. Runs over divided rows meet the
  // other processes at every pass, so they run one after another.
  const std::size_t threads = share.divided ? 1 : std::min(max_threads(), own_runs.size());
  if (threads > 1 && !worth_threads(static_cast<std::size_t>(data.rows()) * settings.clusters *
                                    static_cast<std::size_t>(data.cols()))) {
    std::vector<std::unique_ptr<KMeansWorkspace>> spaces;
    for (std::size_t t = 1; t < threads; ++t)
      spaces.push_back(std::make_unique<KMeansWorkspace>(data, settings.clusters));
    std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (std::size_t i = 0; i < own_runs.size(); ++i) {
      const std::size_t t = thread_number();
      try {
        fit(own_runs[i], t == 0 ? workspace : *spaces[t - 1]);
      } catch (...) {
#pragma omp critical(kmeans_run_failure)
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  } else {
    for (int run : own_runs) fit(run, workspace);
  }
  progress().finish();
  if (members > 1) {
    std::string mine;
    for (int run = me; run < settings.runs; run += members)
      mine += outcome_bytes(*outcomes[static_cast<std::size_t>(run)]);
    const std::vector<std::string> pieces = group::gather_each(mine, "k-means runs");
    const auto k = static_cast<Eigen::Index>(settings.clusters);
    const auto m = static_cast<Eigen::Index>(data.cols());
    const std::size_t size = 2 * sizeof(double) + static_cast<std::size_t>(k * m) * sizeof(double);
    for (int run = 0; run < settings.runs; ++run) {
      const std::size_t at = static_cast<std::size_t>(run / members) * size;
      const std::string& piece = pieces[static_cast<std::size_t>(run % members)];
      if (run % members != me && at + size <= piece.size())
        outcomes[static_cast<std::size_t>(run)] = outcome_from(piece.data() + at, k, m);
    }
  }

  KMeansModel best;
  best.score = std::numeric_limits<double>::infinity();
  bool have_best = false;
  for (std::optional<KMeansRunOutcome>& outcome : outcomes) {
    if (!outcome) continue;
    best.iterations_per_run.push_back(outcome->iterations);
    if (outcome->score < best.score) {
      best.score = outcome->score;
      best.best_run = best.iterations_per_run.size() - 1;
      best.centres = std::move(outcome->centres);
      have_best = true;
    }
  }
  if (!have_best) return fail("Fitting failed: No inertia improvement (-inf)");
  return best;
}

KMeansModel kmeans_single_run(const FeatureMatrix& data, FeatureMatrix initial_centres,
                              const KMeansSettings& settings) {
  KMeansWorkspace workspace(data, static_cast<std::size_t>(initial_centres.rows()));
  KMeansRunOutcome outcome = run_bounded_kmeans(
      data, std::move(initial_centres), settings.max_iterations, settings.tolerance, workspace);
  return {std::move(outcome.centres), outcome.score, {outcome.iterations}};
}

std::vector<std::uint64_t> assign_to_centres(const FeatureMatrix& data,
                                             const FeatureMatrix& centres, Distance distance) {
  if (distance == Distance::Euclidean) return nearest_euclidean(data, centres);
  const std::size_t n = data.rows(), m = data.cols(), k = centres.rows();
  std::vector<std::uint64_t> label(n);
  const bool parallel = worth_threads(n * k * m);
  std::vector<double> blocks((parallel ? max_threads() : 1) * kBlock * m);
#pragma omp parallel if (parallel)
  {
    double* block = blocks.data() + thread_number() * kBlock * m;
    std::array<double, kBlock> best, index, second;
#pragma omp for schedule(static)
    for (std::size_t ch = 0; ch < chunk_count(n); ++ch) {
      for (std::size_t b = ch * kChunk, end = std::min(n, b + kChunk); b < end; b += kBlock) {
        const std::size_t len = std::min(kBlock, end - b);
        copy_block(data.data(), m, b, len, block);
        nearest_block(block, kBlock, m, 0, len, centres.data(), k, best.data(), index.data(),
                      second.data());
        for (std::size_t t = 0; t < len; ++t) label[b + t] = static_cast<std::uint64_t>(index[t]);
      }
    }
  }
  return label;
}

}  // namespace tuq
