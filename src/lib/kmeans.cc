#include "lib/kmeans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <omp.h>

#include <random>

#include "lib/log.h"

namespace tuq {
namespace {

// Column-major copy: the hot loops run down a column across many rows, which vectorises.
using ColumnData = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;

constexpr std::size_t kBlock = 256;
// Rows are processed in fixed chunks: each chunk's partial sums are taken in row order and the
// chunks are merged in chunk order, so the result does not depend on which thread ran which
// chunk, nor on how many threads there are.
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kSets = 4;

// Chebyshev distance from rows [begin, begin+len) to one centre, into dist[0..len).
__attribute__((target_clones("avx512f", "avx2", "default"))) void chebyshev_block(
    const double* columns, std::size_t stride, std::size_t dims, std::size_t begin,
    std::size_t len, const double* centre, double* dist) {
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

// Nearest of k centres (row-major k x dims) for rows [begin, begin+len), ties to the lower
// centre. The index is kept as a double so that the selects vectorise at the distance width.
__attribute__((target_clones("avx512f", "avx2", "default"))) void nearest_block(
    const double* columns, std::size_t stride, std::size_t dims, std::size_t begin,
    std::size_t len, const double* centres, std::size_t k, double* best_dist,
    double* best_index) {
  double d[kBlock];
  chebyshev_block(columns, stride, dims, begin, len, centres, best_dist);
  for (std::size_t t = 0; t < len; ++t) best_index[t] = 0.0;
  for (std::size_t c = 1; c < k; ++c) {
    chebyshev_block(columns, stride, dims, begin, len, centres + c * dims, d);
    const double index = static_cast<double>(c);
    for (std::size_t t = 0; t < len; ++t) {
      const bool closer = d[t] < best_dist[t];
      best_dist[t] = closer ? d[t] : best_dist[t];
      best_index[t] = closer ? index : best_index[t];
    }
  }
}

// Nearest centre and its distance for the rows [begin, end).
void nearest_in_range(const ColumnData& data, const FeatureMatrix& centres, std::size_t begin,
                      std::size_t end, std::uint32_t* label, double* dist) {
  double index[kBlock];
  for (std::size_t b = begin; b < end; b += kBlock) {
    const std::size_t len = std::min(kBlock, end - b);
    nearest_block(data.data(), data.rows(), data.cols(), b, len, centres.data(), centres.rows(),
                  dist + (b - begin), index);
    for (std::size_t t = 0; t < len; ++t)
      label[b - begin + t] = static_cast<std::uint32_t>(index[t]);
  }
}

std::size_t chunk_count(std::size_t n) { return (n + kChunk - 1) / kChunk; }

// Distance of every row to one centre, lowering min_dist where it is closer.
void lower_to_centre(const ColumnData& data, const double* centre, std::vector<double>& min_dist) {
  const std::size_t n = data.rows(), m = data.cols();
#pragma omp parallel for schedule(static)
  for (std::size_t ch = 0; ch < chunk_count(n); ++ch) {
    double d[kBlock];
    for (std::size_t b = ch * kChunk, end = std::min(n, b + kChunk); b < end; b += kBlock) {
      const std::size_t len = std::min(kBlock, end - b);
      chebyshev_block(data.data(), n, m, b, len, centre, d);
      for (std::size_t t = 0; t < len; ++t) min_dist[b + t] = std::min(min_dist[b + t], d[t]);
    }
  }
}

// Uniform draw in [0, 1) from 53 random bits.
double uniform01(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

FeatureMatrix seed_centres(const ColumnData& data, std::size_t k, std::mt19937_64& generator) {
  const std::size_t n = data.rows(), m = data.cols();
  FeatureMatrix centres(k, m);
  const auto take_row = [&](std::size_t c, std::size_t row) {
    for (std::size_t j = 0; j < m; ++j) centres(c, j) = data(row, j);
  };
  std::size_t first = static_cast<std::size_t>(uniform01(generator) * static_cast<double>(n));
  take_row(0, std::min(first, n - 1));
  std::vector<double> min_dist(n, std::numeric_limits<double>::infinity());
  for (std::size_t c = 1; c < k; ++c) {
    lower_to_centre(data, centres.row(c - 1).data(), min_dist);
    double total = 0.0;
    for (double d : min_dist) total += d;
    std::size_t chosen = 0;
    if (total > 0.0) {
      // Weighted by the distance itself; walk the cumulative sum in row order.
      const double target = uniform01(generator) * total;
      double running = 0.0;
      std::size_t last_positive = 0;
      bool found = false;
      for (std::size_t r = 0; r < n; ++r) {
        if (min_dist[r] > 0.0) last_positive = r;
        running += min_dist[r];
        if (running > target && min_dist[r] > 0.0) {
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

struct RunOutcome {
  FeatureMatrix centres;
  double score;
  int iterations;
};

RunOutcome run_once(const ColumnData& data, FeatureMatrix centres, const KMeansSettings& settings) {
  const std::size_t n = data.rows(), m = data.cols(), k = centres.rows();
  const std::size_t chunks = chunk_count(n);
  std::vector<std::uint32_t> label(n);
  std::vector<double> dist(n);
  // Per chunk: the distance sum, k*m coordinate sums and k member counts.
  std::vector<double> chunk_score(chunks), chunk_sums(chunks * k * m);
  std::vector<std::uint64_t> chunk_counts(chunks * k);
  std::vector<std::vector<double>> set_sums(omp_get_max_threads());
  double score = 0.0;
  int iteration = 0;
  while (iteration < settings.max_iterations) {
    ++iteration;
#pragma omp parallel for schedule(static)
    for (std::size_t ch = 0; ch < chunks; ++ch) {
      const std::size_t begin = ch * kChunk, end = std::min(n, begin + kChunk);
      nearest_in_range(data, centres, begin, end, &label[begin], &dist[begin]);
      // Four interleaved sets of sums (row i goes to set i mod 4), merged in set order:
      // consecutive rows of one cluster then do not wait on each other's additions.
      std::vector<double>& sets = set_sums[omp_get_thread_num()];
      sets.assign(kSets * k * m, 0.0);
      std::uint64_t* counts = &chunk_counts[ch * k];
      std::fill(counts, counts + k, 0);
      double partial = 0.0;
      for (std::size_t i = begin; i < end; ++i) {
        partial += dist[i];
        ++counts[label[i]];
        double* centre_sum = &sets[((i % kSets) * k + label[i]) * m];
        for (std::size_t j = 0; j < m; ++j) centre_sum[j] += data(i, j);
      }
      double* sums = &chunk_sums[ch * k * m];
      for (std::size_t e = 0; e < k * m; ++e)
        sums[e] = (sets[e] + sets[k * m + e]) + (sets[2 * k * m + e] + sets[3 * k * m + e]);
      chunk_score[ch] = partial;
    }
    score = 0.0;
    for (double partial : chunk_score) score += partial;

    double change = 0.0;
    for (std::size_t c = 0; c < k; ++c) {
      std::uint64_t count = 0;
      for (std::size_t ch = 0; ch < chunks; ++ch) count += chunk_counts[ch * k + c];
      for (std::size_t j = 0; j < m; ++j) {
        double sum = centres(c, j);
        for (std::size_t ch = 0; ch < chunks; ++ch) sum += chunk_sums[(ch * k + c) * m + j];
        const double updated = sum / static_cast<double>(count + 1);
        change = std::max(change, std::fabs(updated - centres(c, j)));
        centres(c, j) = updated;
      }
    }
    if (change < settings.tolerance) break;
  }
  return {std::move(centres), score, iteration};
}

}  // namespace

Result<KMeansModel> fit_kmeans(const FeatureMatrix& data, const KMeansSettings& settings) {
  const ColumnData columns = data;
  std::mt19937_64 generator(settings.seed);
  KMeansModel best;
  best.score = std::numeric_limits<double>::infinity();
  bool have_best = false;
  for (int run = 0; run < settings.runs; ++run) {
    RunOutcome outcome =
        run_once(columns, seed_centres(columns, settings.clusters, generator), settings);
    best.iterations_per_run.push_back(outcome.iterations);
    if (outcome.score < best.score) {
      best.score = outcome.score;
      best.centres = std::move(outcome.centres);
      have_best = true;
    }
  }
  if (!have_best) return fail("Fitting failed: No inertia improvement (-inf)");
  return best;
}

std::vector<std::uint64_t> assign_to_centres(const FeatureMatrix& data,
                                             const FeatureMatrix& centres) {
  const ColumnData columns = data;
  const std::size_t n = data.rows();
  std::vector<std::uint32_t> label(n);
  std::vector<double> dist(n);
#pragma omp parallel for schedule(static)
  for (std::size_t ch = 0; ch < chunk_count(n); ++ch) {
    const std::size_t begin = ch * kChunk, end = std::min(n, begin + kChunk);
    nearest_in_range(columns, centres, begin, end, &label[begin], &dist[begin]);
  }
  return {label.begin(), label.end()};
}

Status perform_clustering(ClusterAnalyzer& analyzer) {
  if (!analyzer.features) return fail("Features not prepared");
  const FeatureMatrix& features = *analyzer.features;
  const std::size_t n = features.rows();
  if (n * static_cast<std::size_t>(features.cols()) == 0)
    return fail("No features available for clustering");
  const std::uint64_t k = std::min<std::uint64_t>(n, analyzer.n_clusters);
  if (k < 2) {
    analyzer.labels = std::vector<std::uint64_t>(n, 0);
    return {};
  }
  KMeansSettings settings;
  settings.clusters = k;
  auto model = fit_kmeans(features, settings);
  if (!model) return fail("Failed to fit K-means model", model.error());

  std::vector<std::uint64_t> labels = assign_to_centres(features, model->centres);
  std::vector<bool> used(k, false);
  for (std::uint64_t label : labels) used[label] = true;
  const auto distinct = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
  log::info("K-means clustering completed with {} clusters", distinct);
  if (distinct < 2) {
    log::warn("Clustering resulted in only one cluster, forcing multiple clusters");
    for (std::size_t i = 0; i < n; ++i) labels[i] = i < n / 2 ? 0 : 1;
  }
  analyzer.labels = std::move(labels);
  return {};
}

}  // namespace tuq
