/*
 * Scores a labelling of rows in several ways and offers the scores as a table of function
 * pointers. Davies-Bouldin and Calinski-Harabasz both start from centroids(), which groups the
 * rows by label, and then measure distances to those means. Stability instead refits K-means on
 * resampled rows and compares the labelings through adjusted_rand_index. The scores that can be
 * undefined for their input return nullopt, so a caller has to test for a value before using it.
 */
#include "analysis/cluster_indices.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "analysis/kmeans.h"

namespace tuq {
namespace {

// Members' means of the clusters present, in label order, with their sizes.
struct Centroids {
  std::vector<std::uint64_t> label;  // the clusters present, ascending
  std::vector<std::size_t> index_of_row;
  std::vector<double> size;
  FeatureMatrix mean;
};

// The map sorts the labels, so labels 5, 2, 5 give label = {2, 5} and index_of_row = {1, 0, 1}.
// Only labels that occur get an entry, so each size is at least 1 and the division at the end is
// never by zero. There must be no more labels than data rows; the callers check that the two
// counts are equal before they call.
Centroids centroids(const FeatureMatrix& data, const std::vector<std::uint64_t>& labels) {
  Centroids c;
  std::map<std::uint64_t, std::size_t> index;
  for (std::uint64_t label : labels) index.emplace(label, 0);
  for (auto& [label, i] : index) {
    i = c.label.size();
    c.label.push_back(label);
  }
  c.size.assign(c.label.size(), 0.0);
  c.mean = FeatureMatrix::Zero(static_cast<Eigen::Index>(c.label.size()), data.cols());
  c.index_of_row.resize(labels.size());
  for (std::size_t r = 0; r < labels.size(); ++r) {
    const std::size_t i = index[labels[r]];
    c.index_of_row[r] = i;
    c.size[i] += 1.0;
    for (Eigen::Index d = 0; d < data.cols(); ++d)
      c.mean(static_cast<Eigen::Index>(i), d) += data(static_cast<Eigen::Index>(r), d);
  }
  for (std::size_t i = 0; i < c.label.size(); ++i)
    for (Eigen::Index d = 0; d < data.cols(); ++d)
      c.mean(static_cast<Eigen::Index>(i), d) /= c.size[i];
  return c;
}

// Both pointers must lead to dims consecutive values. Callers pass the data() of a matrix row,
// which works only as long as FeatureMatrix stores each row contiguously.
double squared_distance(const double* a, const double* b, Eigen::Index dims) {
  double sum = 0.0;
  for (Eigen::Index d = 0; d < dims; ++d) sum += (a[d] - b[d]) * (a[d] - b[d]);
  return sum;
}

// The number of pairs among n items: 4 gives 6, while 0 and 1 give 0.
double pairs(double n) { return n * (n - 1.0) / 2.0; }

}  // namespace

std::optional<double> davies_bouldin(const FeatureMatrix& data,
                                     const std::vector<std::uint64_t>& labels) {
  if (labels.size() != static_cast<std::size_t>(data.rows())) return std::nullopt;
  const Centroids c = centroids(data, labels);
  const std::size_t k = c.label.size();
  // A single cluster has no other centroid to be compared with.
  if (k < 2) return std::nullopt;
  const Eigen::Index dims = data.cols();
  std::vector<double> spread(k, 0.0);
  for (std::size_t r = 0; r < labels.size(); ++r) {
    const std::size_t i = c.index_of_row[r];
    spread[i] += std::sqrt(squared_distance(data.row(static_cast<Eigen::Index>(r)).data(),
                                            c.mean.row(static_cast<Eigen::Index>(i)).data(), dims));
  }
  for (std::size_t i = 0; i < k; ++i) spread[i] /= c.size[i];
  if (std::ranges::all_of(spread, [](double s) { return s == 0.0; })) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    double worst = 0.0;
    for (std::size_t j = 0; j < k; ++j) {
      if (j == i) continue;
      const double apart =
          std::sqrt(squared_distance(c.mean.row(static_cast<Eigen::Index>(i)).data(),
                                     c.mean.row(static_cast<Eigen::Index>(j)).data(), dims));
      // Coinciding centroids count as infinitely far apart, as the common definition has it.
      if (apart == 0.0) continue;
      // Spreads 1 and 2 with centroids 6 apart give 0.5. With just two clusters both see the same
      // pair, so the index is then that same 0.5.
      worst = std::max(worst, (spread[i] + spread[j]) / apart);
    }
    sum += worst;
  }
  return sum / static_cast<double>(k);
}

std::optional<double> calinski_harabasz(const FeatureMatrix& data,
                                        const std::vector<std::uint64_t>& labels) {
  if (labels.size() != static_cast<std::size_t>(data.rows())) return std::nullopt;
  const Centroids c = centroids(data, labels);
  const std::size_t k = c.label.size(), n = labels.size();
  // There are never more distinct labels than rows, so the second test catches every row being
  // alone in its cluster, where n - k would be a zero divisor below.
  if (k < 2 || n <= k) return std::nullopt;
  const Eigen::Index dims = data.cols();
  Eigen::RowVectorXd overall = Eigen::RowVectorXd::Zero(dims);
  for (std::size_t r = 0; r < n; ++r)
    for (Eigen::Index d = 0; d < dims; ++d) overall(d) += data(static_cast<Eigen::Index>(r), d);
  overall /= static_cast<double>(n);
  double between = 0.0, within = 0.0;
  // Each centroid counts once per member. For one column with rows 0, 2 in one cluster and 10, 12
  // in the other, the overall mean is 6, between is 2 * 25 + 2 * 25 = 100, within is 4, and the
  // index is (100 / 1) / (4 / 2) = 50.
  for (std::size_t i = 0; i < k; ++i)
    between += c.size[i] * squared_distance(c.mean.row(static_cast<Eigen::Index>(i)).data(),
                                            overall.data(), dims);
  for (std::size_t r = 0; r < n; ++r)
    within +=
        squared_distance(data.row(static_cast<Eigen::Index>(r)).data(),
                         c.mean.row(static_cast<Eigen::Index>(c.index_of_row[r])).data(), dims);
  if (within == 0.0) return 1.0;
  return (between / static_cast<double>(k - 1)) / (within / static_cast<double>(n - k));
}

// Counts the pairs of rows that share a cluster in both labelings, then corrects for the number
// expected by chance. Only which rows go together matters, so the label values may differ between
// a and b. For a = 0 0 1 1 and b = 0 0 1 2, index is 1, sum_a 2, sum_b 1 and total 6; expected is
// 1/3, largest 1.5, and the result is about 0.57. Rows beyond the shorter vector are ignored.
double adjusted_rand_index(const std::vector<std::uint64_t>& a,
                           const std::vector<std::uint64_t>& b) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, double> both;
  std::map<std::uint64_t, double> in_a, in_b;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t r = 0; r < n; ++r) {
    both[{a[r], b[r]}] += 1.0;
    in_a[a[r]] += 1.0;
    in_b[b[r]] += 1.0;
  }
  double index = 0.0, sum_a = 0.0, sum_b = 0.0;
  for (const auto& [key, count] : both) index += pairs(count);
  for (const auto& [key, count] : in_a) sum_a += pairs(count);
  for (const auto& [key, count] : in_b) sum_b += pairs(count);
  const double total = pairs(static_cast<double>(n));
  const double expected = total > 0.0 ? sum_a * sum_b / total : 0.0;
  const double largest = (sum_a + sum_b) / 2.0;
  // Equality would make the quotient 0 / 0. It also covers fewer than two rows, where all the pair
  // counts are 0.
  if (largest == expected) return 1.0;
  return (index - expected) / (largest - expected);
}

std::optional<double> bootstrap_stability(const FeatureMatrix& data,
                                          const std::vector<std::uint64_t>& labels,
                                          std::uint64_t clusters, Distance distance, int resamples,
                                          std::uint64_t seed) {
  const auto n = static_cast<std::size_t>(data.rows());
  if (clusters < 2 || n < clusters || resamples < 1) return std::nullopt;
  // One generator serves all the resamples, so each continues the sequence where the last stopped.
  // Seeding it inside the loop would draw the same rows every time.
  std::mt19937_64 generator(seed);
  double sum = 0.0;
  FeatureMatrix resample(data.rows(), data.cols());
  for (int b = 0; b < resamples; ++b) {
    // Row draws from the generator's raw output: the same rows on every platform.
    for (std::size_t r = 0; r < n; ++r)
      resample.row(static_cast<Eigen::Index>(r)) =
          data.row(static_cast<Eigen::Index>(generator() % n));
    const KMeansSettings settings = kmeans_settings(clusters, distance);
    auto model = fit_kmeans(resample, settings);
    if (!model) return std::nullopt;
    // The model fitted on the drawn rows labels the original ones, so both labelings cover the
    // same rows in the same order. The numbering of the centres may change from fit to fit without
    // affecting the score.
    sum += adjusted_rand_index(labels, assign_to_centres(data, model->centres, distance));
  }
  return sum / resamples;
}

// The span refers to a static array, so it stays valid after the return. The lambdas capture
// nothing, which lets them convert to plain function pointers, and stability runs with the default
// resamples and seed. The 10 in its note is plain text and has to be changed together with
// kStabilityResamples.
std::span<const SweepIndex> sweep_indices() {
  static constexpr SweepIndex kIndices[] = {
      {"davies_bouldin", "Davies-Bouldin", Better::Lower, 4, "Davies-Bouldin: lower is better; ",
       [](const FeatureMatrix& data, const std::vector<std::uint64_t>& labels, std::uint64_t,
          Distance) { return davies_bouldin(data, labels); }},
      {"calinski_harabasz", "Calinski-Harabasz", Better::Higher, 2,
       "Calinski-Harabasz: higher is better (both Euclidean, on the clustered data). ",
       [](const FeatureMatrix& data, const std::vector<std::uint64_t>& labels, std::uint64_t,
          Distance) { return calinski_harabasz(data, labels); }},
      {"stability", "stability", Better::Higher, 4,
       "Stability: the mean adjusted Rand index of the clustering against clusterings of 10 "
       "seeded bootstrap resamples (1 = the same clusters every time).",
       [](const FeatureMatrix& data, const std::vector<std::uint64_t>& labels,
          std::uint64_t clusters,
          Distance distance) { return bootstrap_stability(data, labels, clusters, distance); }},
  };
  return kIndices;
}

}  // namespace tuq
