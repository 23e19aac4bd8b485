#include "analysis/kmeans_euclidean.h"

#include <cmath>
#include <limits>
#include <random>

#include "analysis/parallel_work.h"

namespace tuq {
namespace {

double uniform01(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

// Summed column by column in a plain loop, so that no vector width can change the bits.
double squared_distance(const FeatureMatrix& data, Eigen::Index row, const FeatureMatrix& centres,
                        Eigen::Index centre) {
  const double* x = data.row(row).data();
  const double* c = centres.row(centre).data();
  double sum = 0.0;
  for (Eigen::Index j = 0; j < data.cols(); ++j) sum += (x[j] - c[j]) * (x[j] - c[j]);
  return sum;
}

// The index of the first entry at which the running sum of `weights` passes `target`.
std::size_t pick(const std::vector<double>& weights, double target) {
  double running = 0.0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    running += weights[i];
    if (running > target) return i;
  }
  return weights.size() - 1;
}

// Greedy k-means++: each next centre is the best, by the squared distances it leaves, of a few
// rows drawn with probability proportional to their squared distance to the centres so far.
FeatureMatrix seed(const FeatureMatrix& data, std::size_t k, std::mt19937_64& generator) {
  const auto n = static_cast<std::size_t>(data.rows());
  const std::size_t trials = 2 + static_cast<std::size_t>(std::log(static_cast<double>(k)));
  FeatureMatrix centres(static_cast<Eigen::Index>(k), data.cols());
  const auto first = std::min(n - 1, static_cast<std::size_t>(uniform01(generator) * n));
  centres.row(0) = data.row(static_cast<Eigen::Index>(first));
  std::vector<double> closest(n);
  double potential = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    potential += closest[i] = squared_distance(data, static_cast<Eigen::Index>(i), centres, 0);
  std::vector<double> candidate(n);
  std::vector<double> best(n);
  for (std::size_t c = 1; c < k; ++c) {
    std::size_t chosen = 0;
    double chosen_potential = std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; t < trials; ++t) {
      // Every row at a centre already (potential 0) leaves any draw equal: take the first row.
      const std::size_t row = potential > 0.0 ? pick(closest, uniform01(generator) * potential) : 0;
      const FeatureMatrix probe = data.row(static_cast<Eigen::Index>(row));
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        candidate[i] =
            std::min(closest[i], squared_distance(data, static_cast<Eigen::Index>(i), probe, 0));
        sum += candidate[i];
      }
      if (sum < chosen_potential) {
        chosen_potential = sum;
        chosen = row;
        best.swap(candidate);
      }
    }
    centres.row(static_cast<Eigen::Index>(c)) = data.row(static_cast<Eigen::Index>(chosen));
    closest.swap(best);
    best.resize(n);
    potential = chosen_potential;
  }
  return centres;
}

// Nearest centre and its squared distance per row; rows are independent, so any split of them
// among threads gives the same labels.
void assign(const FeatureMatrix& data, const FeatureMatrix& centres,
            std::vector<std::uint64_t>& label, std::vector<double>& distance) {
  const Eigen::Index n = data.rows(), k = centres.rows();
  const bool threads =
      worth_threads(static_cast<std::size_t>(n * k * std::max<Eigen::Index>(data.cols(), 1)));
#pragma omp parallel for schedule(static) if (threads)
  for (Eigen::Index i = 0; i < n; ++i) {
    double nearest = std::numeric_limits<double>::infinity();
    std::uint64_t at = 0;
    for (Eigen::Index c = 0; c < k; ++c) {
      const double d = squared_distance(data, i, centres, c);
      if (d < nearest) nearest = d, at = static_cast<std::uint64_t>(c);
    }
    label[static_cast<std::size_t>(i)] = at;
    distance[static_cast<std::size_t>(i)] = nearest;
  }
}

KMeansModel single_run(const FeatureMatrix& data, FeatureMatrix centres,
                       const KMeansSettings& settings) {
  const auto n = static_cast<std::size_t>(data.rows());
  const Eigen::Index k = centres.rows();
  std::vector<std::uint64_t> label(n, 0), previous(n, k);
  std::vector<double> distance(n, 0.0);
  int iterations = 0;
  while (iterations < settings.max_iterations) {
    ++iterations;
    assign(data, centres, label, distance);
    if (label == previous) break;
    previous = label;
    // New centres: the members' means, summed in row order; a centre without members stays.
    FeatureMatrix sums = FeatureMatrix::Zero(k, data.cols());
    std::vector<std::size_t> members(static_cast<std::size_t>(k), 0);
    for (std::size_t i = 0; i < n; ++i) {
      sums.row(static_cast<Eigen::Index>(label[i])) += data.row(static_cast<Eigen::Index>(i));
      ++members[label[i]];
    }
    double shift = 0.0;
    for (Eigen::Index c = 0; c < k; ++c) {
      if (members[static_cast<std::size_t>(c)] == 0) continue;
      const Eigen::RowVectorXd moved =
          sums.row(c) / static_cast<double>(members[static_cast<std::size_t>(c)]);
      shift = std::max(shift, (moved - centres.row(c)).cwiseAbs().maxCoeff());
      centres.row(c) = moved;
    }
    if (shift <= settings.tolerance) {
      assign(data, centres, label, distance);
      break;
    }
  }
  double score = 0.0;
  for (const double d : distance) score += d;
  return KMeansModel{std::move(centres), score, {iterations}};
}

}  // namespace

KMeansModel fit_euclidean_kmeans(const FeatureMatrix& data, const KMeansSettings& settings) {
  std::mt19937_64 generator(settings.seed);
  std::vector<FeatureMatrix> seeds;
  for (int run = 0; run < settings.runs; ++run)
    seeds.push_back(seed(data, settings.clusters, generator));
  KMeansModel best;
  bool found = false;
  for (FeatureMatrix& start : seeds) {
    KMeansModel model = single_run(data, std::move(start), settings);
    const int iterations = model.iterations_per_run.front();
    if (!found || model.score < best.score) {
      std::vector<int> runs = std::move(best.iterations_per_run);
      best = std::move(model);
      best.iterations_per_run = std::move(runs);
      found = true;
    }
    best.iterations_per_run.push_back(iterations);
  }
  return best;
}

std::vector<std::uint64_t> nearest_euclidean(const FeatureMatrix& data,
                                             const FeatureMatrix& centres) {
  std::vector<std::uint64_t> label(static_cast<std::size_t>(data.rows()), 0);
  std::vector<double> distance(label.size(), 0.0);
  if (centres.rows() > 0) assign(data, centres, label, distance);
  return label;
}

}  // namespace tuq
