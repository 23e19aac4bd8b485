#include "lib/kmeans.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "lib/huge_pages.h"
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
// centre, and the distance to the second nearest. The index is kept as a double so that the
// selects vectorise at the distance width.
__attribute__((target_clones("avx512f", "avx2", "default"))) void nearest_block(
    const double* columns, std::size_t stride, std::size_t dims, std::size_t begin,
    std::size_t len, const double* centres, std::size_t k, double* best_dist,
    double* best_index, double* second_dist) {
  double d[kBlock];
  chebyshev_block(columns, stride, dims, begin, len, centres, best_dist);
  for (std::size_t t = 0; t < len; ++t) {
    best_index[t] = 0.0;
    second_dist[t] = std::numeric_limits<double>::infinity();
  }
  for (std::size_t c = 1; c < k; ++c) {
    chebyshev_block(columns, stride, dims, begin, len, centres + c * dims, d);
    const double index = static_cast<double>(c);
    for (std::size_t t = 0; t < len; ++t) {
      const bool closer = d[t] < best_dist[t];
      const double other = d[t] < second_dist[t] ? d[t] : second_dist[t];
      second_dist[t] = closer ? best_dist[t] : other;
      best_dist[t] = closer ? d[t] : best_dist[t];
      best_index[t] = closer ? index : best_index[t];
    }
  }
}

// Nearest centre, its distance and the second-nearest distance for the rows [begin, end).
void nearest_in_range(const ColumnData& data, const FeatureMatrix& centres, std::size_t begin,
                      std::size_t end, std::uint32_t* label, double* dist, double* second) {
  double index[kBlock];
  for (std::size_t b = begin; b < end; b += kBlock) {
    const std::size_t len = std::min(kBlock, end - b);
    nearest_block(data.data(), data.rows(), data.cols(), b, len, centres.data(), centres.rows(),
                  dist + (b - begin), index, second + (b - begin));
    for (std::size_t t = 0; t < len; ++t)
      label[b - begin + t] = static_cast<std::uint32_t>(index[t]);
  }
}

// Chebyshev distance from point x to centre c; the same value the block kernels compute.
double point_distance(const double* x, const FeatureMatrix& centres, std::size_t c) {
  const double* centre = centres.row(c).data();
  double d = 0.0;
  for (Eigen::Index j = 0; j < centres.cols(); ++j) {
    const double diff = std::fabs(x[j] - centre[j]);
    d = diff > d ? diff : d;
  }
  return d;
}

// Chebyshev distances from each listed row of the row-major data to every centre, the centres
// given transposed (dims x width, width a multiple of 8 so one row's distances are whole
// vectors): out[p * width + c] for row rows[p]. Lanes from k to width hold padding.
__attribute__((target_clones("avx512f", "avx2", "default"))) void distances_to_centres(
    const double* data, std::size_t dims, const std::uint32_t* rows, std::size_t count,
    const double* centres_t, std::size_t width, double* out) {
  constexpr std::size_t kAhead = 16;
  for (std::size_t p = 0; p < count; ++p) {
    if (p + kAhead < count) __builtin_prefetch(data + rows[p + kAhead] * dims);
    const double* x = data + static_cast<std::size_t>(rows[p]) * dims;
    double* d = out + p * width;
    for (std::size_t c = 0; c < width; ++c) d[c] = 0.0;
    for (std::size_t j = 0; j < dims; ++j) {
      const double xj = x[j];
      const double* centre_j = centres_t + j * width;
      for (std::size_t c = 0; c < width; ++c) {
        const double diff = std::fabs(xj - centre_j[c]);
        d[c] = diff > d[c] ? diff : d[c];
      }
    }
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

// One run of m_k-means from the given centres.
//
// Assignments are exact, but most rows skip the search: every row keeps an upper bound on the
// distance to its centre and a lower bound on the distance to every other centre, and a row
// whose bounds stay apart cannot change its centre (the Chebyshev distance obeys the triangle
// inequality, so a centre that moves by delta moves each row's distance by at most delta).
// Bounds are stored relative to the cumulative movement of the centres, so a skipped row costs
// three reads and no write. The centre sums are updated by the rows that moved, and the run
// score is computed once at the end from the centres of the last assignment: the same values
// as a full search in every iteration.
class BoundedRun {
 public:
  BoundedRun(const ColumnData& data, const FeatureMatrix& rows, FeatureMatrix centres)
      : data_(data),
        rows_(rows),
        n_(data.rows()),
        m_(data.cols()),
        k_(centres.rows()),
        chunks_(chunk_count(n_)),
        centres_(std::move(centres)),
        label_(n_),
        upper_(n_),
        lower_(n_),
        drift_(k_, 0.0),
        shift_(k_, 0.0),
        width_((k_ + 7) / 8 * 8),
        centres_t_(m_ * width_, 0.0),
        sums_(k_ * m_, 0.0),
        counts_(k_, 0),
        chunk_sums_(chunks_ * k_ * m_),
        chunk_counts_(chunks_ * k_) {
    // Centres stay inside the bounding box of the rows (seeds are rows, updates are convex
    // combinations), so no distance exceeds the widest column span.
    for (std::size_t j = 0; j < m_; ++j)
      span_ = std::max(span_, data_.col(j).maxCoeff() - data_.col(j).minCoeff());
  }

  RunOutcome run(const KMeansSettings& settings) {
    int iteration = 0;
    FeatureMatrix assigned_with = centres_;
    while (iteration < settings.max_iterations) {
      ++iteration;
      assigned_with = centres_;
      if (iteration == 1)
        assign_all();
      else
        assign_bounded();
      if (update_centres() < settings.tolerance) break;
    }
    return {std::move(centres_), score(assigned_with), iteration};
  }

 private:
  void assign_all() {
#pragma omp parallel for schedule(static)
    for (std::size_t ch = 0; ch < chunks_; ++ch) {
      const std::size_t begin = ch * kChunk, end = std::min(n_, begin + kChunk);
      nearest_in_range(data_, centres_, begin, end, &label_[begin], &upper_[begin],
                       &lower_[begin]);
      // Drift is still zero, so the relative bounds are the distances themselves.
      double* sums = &chunk_sums_[ch * k_ * m_];
      std::int64_t* counts = &chunk_counts_[ch * k_];
      std::fill(sums, sums + k_ * m_, 0.0);
      std::fill(counts, counts + k_, 0);
      for (std::size_t i = begin; i < end; ++i) {
        ++counts[label_[i]];
        double* centre_sum = sums + label_[i] * m_;
        for (std::size_t j = 0; j < m_; ++j) centre_sum[j] += data_(i, j);
      }
    }
    std::fill(sums_.begin(), sums_.end(), 0.0);
    std::fill(counts_.begin(), counts_.end(), 0);
    merge_chunks();
  }

  void assign_bounded() {
    // A row keeps its centre while upper + drift(own) + margin < lower - max_drift.
    const double margin = 4.0 * kSlack * (span_ + max_drift_);
    for (std::size_t c = 0; c < k_; ++c) shift_[c] = drift_[c] + max_drift_ + margin;
    for (std::size_t j = 0; j < m_; ++j)
      for (std::size_t c = 0; c < k_; ++c) centres_t_[j * width_ + c] = centres_(c, j);
#pragma omp parallel
    {
      std::vector<std::uint32_t> pending(kChunk);
      std::vector<double> distances(kChunk * width_);
#pragma omp for schedule(dynamic)
      for (std::size_t ch = 0; ch < chunks_; ++ch) {
        const std::size_t begin = ch * kChunk, end = std::min(n_, begin + kChunk);
        double* sums = &chunk_sums_[ch * k_ * m_];
        std::int64_t* counts = &chunk_counts_[ch * k_];
        std::fill(sums, sums + k_ * m_, 0.0);
        std::fill(counts, counts + k_, 0);
        // First the bounds alone (three sequential reads a row), then the rows that need a
        // look, their data fetched ahead: those rows are scattered, and waiting on each one's
        // cache miss in turn would cost more than all the arithmetic.
        // Written without branches: which rows fail is unpredictable.
        const double* shift = shift_.data();
        std::size_t count = 0;
        for (std::size_t i = begin; i < end; ++i) {
          pending[count] = static_cast<std::uint32_t>(i);
          count += !(upper_[i] + shift[label_[i]] < lower_[i]);
        }
        double* dist = distances.data();
        distances_to_centres(rows_.data(), m_, pending.data(), count, centres_t_.data(), width_,
                             dist);
        for (std::size_t p = 0; p < count; ++p) {
          const std::size_t i = pending[p];
          const std::uint32_t a = label_[i];
          const double* d = dist + p * width_;
          // Nearest and second nearest, ties to the lower centre.
          double best = d[0];
          double second = std::numeric_limits<double>::infinity();
          std::uint32_t nearest = 0;
          for (std::size_t c = 1; c < k_; ++c) {
            const bool closer = d[c] < best;
            second = closer ? best : std::min(second, d[c]);
            nearest = closer ? static_cast<std::uint32_t>(c) : nearest;
            best = closer ? d[c] : best;
          }
          label_[i] = nearest;
          upper_[i] = best - drift_[nearest];
          lower_[i] = second + max_drift_;
          if (nearest != a) {
            --counts[a];
            ++counts[nearest];
            const double* x = rows_.row(i).data();
            for (std::size_t j = 0; j < m_; ++j) {
              sums[a * m_ + j] -= x[j];
              sums[nearest * m_ + j] += x[j];
            }
          }
        }
      }
    }
    merge_chunks();
  }

  // Adds the chunks' contributions in chunk order, whatever thread computed them.
  void merge_chunks() {
    for (std::size_t ch = 0; ch < chunks_; ++ch) {
      for (std::size_t e = 0; e < k_ * m_; ++e) sums_[e] += chunk_sums_[ch * k_ * m_ + e];
      for (std::size_t c = 0; c < k_; ++c) counts_[c] += chunk_counts_[ch * k_ + c];
    }
  }

  // m_k-means update; returns the largest change of any centre coordinate.
  double update_centres() {
    double change = 0.0;
    for (std::size_t c = 0; c < k_; ++c) {
      double moved = 0.0;
      for (std::size_t j = 0; j < m_; ++j) {
        const double updated =
            (centres_(c, j) + sums_[c * m_ + j]) / static_cast<double>(counts_[c] + 1);
        moved = std::max(moved, std::fabs(updated - centres_(c, j)));
        centres_(c, j) = updated;
      }
      drift_[c] += moved;
      change = std::max(change, moved);
    }
    max_drift_ += change;
    return change;
  }

  // Sum of the distances of the last assignment, per chunk in row order, chunks in order.
  double score(const FeatureMatrix& centres) const {
    std::vector<double> partial(chunks_, 0.0);
#pragma omp parallel for schedule(static)
    for (std::size_t ch = 0; ch < chunks_; ++ch) {
      double s = 0.0;
      for (std::size_t i = ch * kChunk, end = std::min(n_, i + kChunk); i < end; ++i)
        s += point_distance(rows_.row(i).data(), centres, label_[i]);
      partial[ch] = s;
    }
    double total = 0.0;
    for (double s : partial) total += s;
    return total;
  }

  // Relative room for rounding in the bound arithmetic, far above the error of the distances
  // and drift sums.
  static constexpr double kSlack = 1e-12;

  const ColumnData& data_;
  const FeatureMatrix& rows_;
  const std::size_t n_, m_, k_, chunks_;
  FeatureMatrix centres_;
  std::vector<std::uint32_t> label_;
  // Upper bound to the own centre minus its drift; lower bound to the others plus max drift.
  std::vector<double> upper_, lower_;
  std::vector<double> drift_;  // cumulative movement of each centre in this run
  std::vector<double> shift_;  // per centre: what the bounds have to stay apart by
  std::size_t width_;          // k rounded up to whole vectors
  std::vector<double> centres_t_;  // centres transposed, dims x width
  double max_drift_ = 0.0;     // cumulative largest movement per iteration
  double span_ = 0.0;
  std::vector<double> sums_;
  std::vector<std::int64_t> counts_;
  std::vector<double> chunk_sums_;
  std::vector<std::int64_t> chunk_counts_;
};

RunOutcome run_once(const ColumnData& data, const FeatureMatrix& rows, FeatureMatrix centres,
                    const KMeansSettings& settings) {
  return BoundedRun(data, rows, std::move(centres)).run(settings);
}

}  // namespace

namespace {
// Column-major copy of the data, in huge pages where the system has them.
ColumnData column_copy(const FeatureMatrix& data) {
  ColumnData columns(data.rows(), data.cols());
  advise_huge_pages(columns.data(), sizeof(double) * columns.size());
  columns = data;
  return columns;
}
}  // namespace

Result<KMeansModel> fit_kmeans(const FeatureMatrix& data, const KMeansSettings& settings) {
  const ColumnData columns = column_copy(data);
  std::mt19937_64 generator(settings.seed);
  KMeansModel best;
  best.score = std::numeric_limits<double>::infinity();
  bool have_best = false;
  for (int run = 0; run < settings.runs; ++run) {
    RunOutcome outcome =
        run_once(columns, data, seed_centres(columns, settings.clusters, generator), settings);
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

KMeansModel kmeans_single_run(const FeatureMatrix& data, FeatureMatrix initial_centres,
                              const KMeansSettings& settings) {
  const ColumnData columns = column_copy(data);
  RunOutcome outcome = run_once(columns, data, std::move(initial_centres), settings);
  return {std::move(outcome.centres), outcome.score, {outcome.iterations}};
}

std::vector<std::uint64_t> assign_to_centres(const FeatureMatrix& data,
                                             const FeatureMatrix& centres) {
  const ColumnData columns = column_copy(data);
  const std::size_t n = data.rows();
  std::vector<std::uint32_t> label(n);
  std::vector<double> dist(n), second(n);
#pragma omp parallel for schedule(static)
  for (std::size_t ch = 0; ch < chunk_count(n); ++ch) {
    const std::size_t begin = ch * kChunk, end = std::min(n, begin + kChunk);
    nearest_in_range(columns, centres, begin, end, &label[begin], &dist[begin], &second[begin]);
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
