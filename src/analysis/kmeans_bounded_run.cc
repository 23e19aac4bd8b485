#include "analysis/kmeans_bounded_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/kmeans_bounds.h"
#include "analysis/parallel_work.h"
#include "analysis/row_folds.h"
#include "core/huge_pages.h"

namespace tuq {
namespace {

// A process's rows of a divided table start at a block, so its chunks are whole chunks of the
// table, and their sums are added in the same order as one process adds them.
static_assert(kShareBlockRows % kChunk == 0);

template <typename T>
std::unique_ptr<T[]> uncleared(std::size_t count) {
  auto data = std::make_unique_for_overwrite<T[]>(count);
  advise_huge_pages(data.get(), sizeof(T) * count);
  return data;
}

}  // namespace

KMeansWorkspace::KMeansWorkspace(const FeatureMatrix& data, std::size_t k, const RowShare& share)
    : n_(data.rows()),
      k_(k),
      m_(data.cols()),
      share_(share),
      label_(uncleared<std::uint32_t>(n_)),
      row_scratch_(uncleared<RowScratch>(n_)),
      chunk_sums_(chunk_count(n_) * k_ * m_),
      chunk_counts_(chunk_count(n_) * k_),
      thread_scratch_(worth_threads(n_ * k_ * m_) ? max_threads() : 1) {
  // Sized to the longest chunk: a small input needs no full chunk's list.
  for (ThreadScratch& scratch : thread_scratch_) {
    scratch.pending.resize(std::min(kChunk, n_));
    scratch.rows.resize(kBlock * m_);
  }
  // Centres stay inside the bounding box of the rows (seeds are rows, updates are convex
  // combinations), so no distance exceeds the widest column span.
  // Least and greatest are exact, so the order the processes take them in does not matter.
  std::vector<double> least(m_, std::numeric_limits<double>::infinity());
  std::vector<double> greatest(m_, -std::numeric_limits<double>::infinity());
  fold_rows_in_order(
      share_, "k-means spans",
      [&] {
        if (n_ == 0) return;
        for (std::size_t j = 0; j < m_; ++j) {
          least[j] = std::min(least[j], data.col(j).minCoeff());
          greatest[j] = std::max(greatest[j], data.col(j).maxCoeff());
        }
      },
      least, greatest);
  for (std::size_t j = 0; j < m_; ++j) span_ = std::max(span_, greatest[j] - least[j]);
}

// One run of m_k-means from the given centres, with Hamerly's bounds (G. Hamerly, "Making
// k-means even faster", SDM 2010), the lower bound lowered by the largest movement among the
// other centres only (the second largest for the centre that moved most).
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
  BoundedRun(const FeatureMatrix& rows, FeatureMatrix centres, KMeansWorkspace& workspace)
      : rows_(rows),
        n_(rows.rows()),
        m_(rows.cols()),
        k_(centres.rows()),
        chunks_(chunk_count(n_)),
        parallel_(worth_threads(n_ * k_ * m_)),
        centres_(std::move(centres)),
        label_(workspace.label_.get()),
        bounds_(workspace.row_scratch_.get()),
        drift_(k_, 0.0),
        other_drift_(k_, 0.0),
        moved_(k_, 0.0),
        shift_(k_, 0.0),
        inside_(k_, 0.0),
        span_(workspace.span_),
        sums_(k_ * m_, 0.0),
        counts_(k_, 0),
        chunk_sums_(workspace.chunk_sums_),
        chunk_counts_(workspace.chunk_counts_),
        scratch_(workspace.thread_scratch_),
        share_(workspace.share_) {}

  KMeansRunOutcome run(int max_iterations, double tolerance) {
    int iteration = 0;
    FeatureMatrix assigned_with = centres_;
    // At least the first pass, which writes every row's label and bounds in the reused arrays.
    while (iteration < std::max(1, max_iterations)) {
      ++iteration;
      assigned_with = centres_;
      if (iteration == 1)
        assign_all();
      else
        assign_bounded();
      if (update_centres() < tolerance) break;
    }
    return {std::move(centres_), score(assigned_with), iteration};
  }

 private:
  void assign_all() {
#pragma omp parallel for schedule(static) if (parallel_)
    for (std::size_t ch = 0; ch < chunks_; ++ch) {
      const std::size_t begin = ch * kChunk, end = std::min(n_, begin + kChunk);
      ThreadScratch& scratch = scratch_[thread_number()];
      for (std::size_t b = begin; b < end; b += kBlock) {
        const std::size_t len = std::min(kBlock, end - b);
        copy_block(rows_.data(), m_, b, len, scratch.rows.data());
        nearest_block(scratch.rows.data(), kBlock, m_, 0, len, centres_.data(), k_,
                      scratch.best.data(), scratch.index.data(), scratch.second.data());
        // Drift is still zero, so the relative bounds are the distances themselves.
        for (std::size_t t = 0; t < len; ++t) {
          label_[b + t] = static_cast<std::uint32_t>(scratch.index[t]);
          bounds_[b + t].bound = {round_up(scratch.best[t]), round_down(scratch.second[t])};
        }
      }
      double* sums = &chunk_sums_[ch * k_ * m_];
      std::int64_t* counts = &chunk_counts_[ch * k_];
      std::fill(sums, sums + k_ * m_, 0.0);
      std::fill(counts, counts + k_, 0);
      for (std::size_t i = begin; i < end; ++i) {
        ++counts[label_[i]];
        double* centre_sum = sums + label_[i] * m_;
        for (std::size_t j = 0; j < m_; ++j) centre_sum[j] += rows_(i, j);
      }
    }
    std::fill(sums_.begin(), sums_.end(), 0.0);
    std::fill(counts_.begin(), counts_.end(), 0);
    merge_chunks();
  }

  void assign_bounded() {
    // A row keeps its centre while upper + drift(own) + margin < lower - other_drift(own), or
    // while upper + drift(own) + margin < half the distance from its centre to the nearest other:
    // every other centre is then farther from the row than its own (Hamerly's second test).
    const double margin = 4.0 * kSlack * (span_ + max_drift_);
    for (std::size_t c = 0; c < k_; ++c) {
      shift_[c] = drift_[c] + other_drift_[c] + margin;
      double nearest_other = std::numeric_limits<double>::infinity();
      for (std::size_t b = 0; b < k_; ++b)
        if (b != c) nearest_other = std::min(nearest_other, centre_distance(c, b));
      inside_[c] = nearest_other / 2.0 - drift_[c] - margin;
    }
#pragma omp parallel if (parallel_)
    {
      ThreadScratch& scratch = scratch_[thread_number()];
      std::uint32_t* pending = scratch.pending.data();
      double* gathered = scratch.rows.data();
#pragma omp for schedule(dynamic)
      for (std::size_t ch = 0; ch < chunks_; ++ch) {
        const std::size_t begin = ch * kChunk, end = std::min(n_, begin + kChunk);
        double* sums = &chunk_sums_[ch * k_ * m_];
        std::int64_t* counts = &chunk_counts_[ch * k_];
        std::fill(sums, sums + k_ * m_, 0.0);
        std::fill(counts, counts + k_, 0);
        // First the bounds alone (three sequential reads a row), then the rows that need a
        // look, gathered into blocks that are searched as the full pass searches: one row at a
        // time, the search over the centres would be a chain of dependent selects.
        const std::size_t count = find_unsettled(label_, bounds_, shift_.data(), inside_.data(), k_,
                                                 begin, end, rows_.data(), m_, pending);
        for (std::size_t first = 0; first < count; first += kBlock) {
          const std::size_t len = std::min(kBlock, count - first);
          gather_rows(rows_.data(), m_, pending + first, len, gathered);
          nearest_block(gathered, kBlock, m_, 0, len, centres_.data(), k_, scratch.best.data(),
                        scratch.index.data(), scratch.second.data());
          for (std::size_t t = 0; t < len; ++t) {
            const std::size_t i = pending[first + t];
            const std::uint32_t a = label_[i];
            const auto nearest = static_cast<std::uint32_t>(scratch.index[t]);
            label_[i] = nearest;
            bounds_[i].bound = {round_up(scratch.best[t] - drift_[nearest]),
                                round_down(scratch.second[t] + other_drift_[nearest])};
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
    }
    merge_chunks();
  }

  double centre_distance(std::size_t a, std::size_t b) const {
    return point_distance(centres_.row(static_cast<Eigen::Index>(a)).data(), centres_, b);
  }

  // Adds the chunks' contributions in chunk order, whatever thread computed them; with the rows
  // divided, each process's after the processes' before it (a process's rows are whole chunks).
  void merge_chunks() {
    fold_rows_in_order(
        share_, "k-means sums",
        [&] {
          for (std::size_t ch = 0; ch < chunks_; ++ch) {
            for (std::size_t e = 0; e < k_ * m_; ++e) sums_[e] += chunk_sums_[ch * k_ * m_ + e];
            for (std::size_t c = 0; c < k_; ++c) counts_[c] += chunk_counts_[ch * k_ + c];
          }
        },
        sums_, counts_);
  }

  // m_k-means update; returns the largest change of any centre coordinate.
  double update_centres() {
    for (std::size_t c = 0; c < k_; ++c) {
      double moved = 0.0;
      for (std::size_t j = 0; j < m_; ++j) {
        const double updated =
            (centres_(c, j) + sums_[c * m_ + j]) / static_cast<double>(counts_[c] + 1);
        moved = std::max(moved, std::fabs(updated - centres_(c, j)));
        centres_(c, j) = updated;
      }
      drift_[c] += moved;
      moved_[c] = moved;
    }
    // The other centres of a row's centre moved by at most the largest movement, or the second
    // largest for the centre that moved most.
    std::size_t largest = 0;
    for (std::size_t c = 1; c < k_; ++c)
      if (moved_[c] > moved_[largest]) largest = c;
    double second = 0.0;
    for (std::size_t c = 0; c < k_; ++c)
      if (c != largest) second = std::max(second, moved_[c]);
    const double change = moved_[largest];
    for (std::size_t c = 0; c < k_; ++c) other_drift_[c] += c == largest ? second : change;
    max_drift_ += change;
    return change;
  }

  // Sum of the distances of the last assignment, per chunk in row order, chunks in order.
  double score(const FeatureMatrix& centres) const {
    std::vector<double> partial(chunks_, 0.0);
#pragma omp parallel for schedule(static) if (parallel_)
    for (std::size_t ch = 0; ch < chunks_; ++ch) {
      double s = 0.0;
      for (std::size_t i = ch * kChunk, end = std::min(n_, i + kChunk); i < end; ++i)
        s += point_distance(rows_.row(i).data(), centres, label_[i]);
      partial[ch] = s;
    }
    double total = 0.0;
    fold_rows_in_order(
        share_, "k-means score",
        [&] {
          for (double s : partial) total += s;
        },
        total);
    return total;
  }

  // Relative room for rounding in the bound arithmetic, far above the error of the distances
  // and drift sums.
  static constexpr double kSlack = 1e-12;

  const FeatureMatrix& rows_;
  const std::size_t n_, m_, k_, chunks_;
  const bool parallel_;  // whether the passes are worth threads
  FeatureMatrix centres_;
  // The workspace's per-row arrays (see KMeansWorkspace).
  std::uint32_t* label_;
  RowScratch* bounds_;
  std::vector<double> drift_;        // cumulative movement of each centre in this run
  std::vector<double> other_drift_;  // per centre: cumulative largest movement of the others
  std::vector<double> moved_;        // movement of each centre in the last update
  std::vector<double> shift_;        // per centre: what the bounds have to stay apart by
  std::vector<double> inside_;       // per centre: what the upper bound has to stay below
  double max_drift_ = 0.0;           // cumulative largest movement per iteration
  double span_;
  std::vector<double> sums_;
  std::vector<std::int64_t> counts_;
  std::vector<double>& chunk_sums_;
  std::vector<std::int64_t>& chunk_counts_;
  // Each thread's rows to search and one copied block of them (column-major, kBlock rows).
  using ThreadScratch = KMeansWorkspace::ThreadScratch;
  std::vector<ThreadScratch>& scratch_;
  const RowShare& share_;
};

KMeansRunOutcome run_bounded_kmeans(const FeatureMatrix& data, FeatureMatrix centres,
                                    int max_iterations, double tolerance,
                                    KMeansWorkspace& workspace) {
  return BoundedRun(data, std::move(centres), workspace).run(max_iterations, tolerance);
}

}  // namespace tuq
