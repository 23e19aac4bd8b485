#include "lib/kmeans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "lib/log.h"

namespace tuq {
namespace {

// Column-major copy: the hot loops run down a column across many rows, which vectorises.
using ColumnData = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;

constexpr std::size_t kBlock = 256;
// Partial sums are taken per fixed chunk of rows and merged in chunk order: the result is
// independent of how many threads computed the chunks.
constexpr std::size_t kChunk = 16384;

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

// Nearest centre (ties to the lower one) and its distance for every row.
void nearest_centres(const ColumnData& data, const FeatureMatrix& centres,
                     std::vector<std::uint32_t>& label, std::vector<double>& dist) {
  const std::size_t n = data.rows(), m = data.cols(), k = centres.rows();
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(static)
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t begin = b * kBlock, len = std::min(kBlock, n - begin);
    double d[kBlock];
    for (std::size_t c = 0; c < k; ++c) {
      chebyshev_block(data.data(), n, m, begin, len, centres.row(c).data(), d);
      for (std::size_t t = 0; t < len; ++t) {
        if (c == 0 || d[t] < dist[begin + t]) {
          dist[begin + t] = d[t];
          label[begin + t] = static_cast<std::uint32_t>(c);
        }
      }
    }
  }
}

// Distance of every row to one centre, lowering min_dist where it is closer.
void lower_to_centre(const ColumnData& data, const double* centre, std::vector<double>& min_dist) {
  const std::size_t n = data.rows(), m = data.cols();
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
#pragma omp parallel for schedule(static)
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t begin = b * kBlock, len = std::min(kBlock, n - begin);
    double d[kBlock];
    chebyshev_block(data.data(), n, m, begin, len, centre, d);
    for (std::size_t t = 0; t < len; ++t) min_dist[begin + t] = std::min(min_dist[begin + t], d[t]);
  }
}

double chunked_sum(const std::vector<double>& values) {
  const std::size_t n = values.size(), chunks = (n + kChunk - 1) / kChunk;
  std::vector<double> partial(chunks, 0.0);
#pragma omp parallel for schedule(static)
  for (std::size_t c = 0; c < chunks; ++c) {
    double s = 0.0;
    for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) s += values[i];
    partial[c] = s;
  }
  double total = 0.0;
  for (double s : partial) total += s;
  return total;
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
  const std::size_t chunks = (n + kChunk - 1) / kChunk;
  std::vector<std::uint32_t> label(n);
  std::vector<double> dist(n);
  // Per chunk: k*m coordinate sums and k counts.
  std::vector<double> chunk_sums(chunks * k * m);
  std::vector<std::uint64_t> chunk_counts(chunks * k);
  double score = 0.0;
  int iteration = 0;
  while (iteration < settings.max_iterations) {
    ++iteration;
    nearest_centres(data, centres, label, dist);
    score = chunked_sum(dist);

    std::fill(chunk_sums.begin(), chunk_sums.end(), 0.0);
    std::fill(chunk_counts.begin(), chunk_counts.end(), 0);
#pragma omp parallel for schedule(static)
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t begin = c * kChunk, end = std::min(n, begin + kChunk);
      double* sums = &chunk_sums[c * k * m];
      std::uint64_t* counts = &chunk_counts[c * k];
      for (std::size_t i = begin; i < end; ++i) ++counts[label[i]];
      for (std::size_t j = 0; j < m; ++j) {
        const double* col = data.col(j).data();
        for (std::size_t i = begin; i < end; ++i) sums[label[i] * m + j] += col[i];
      }
    }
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
  std::vector<std::uint32_t> label(data.rows());
  std::vector<double> dist(data.rows());
  nearest_centres(columns, centres, label, dist);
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
