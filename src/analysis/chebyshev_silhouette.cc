/*
 * Scores how well each row sits in its cluster by measuring its distance to all rows, with the
 * largest coordinate difference as the distance. The rows are first copied into one column-wise
 * buffer, sorted by cluster. Each thread then takes a row, fills a distance for every buffered row
 * and averages these over each cluster's range. The threads only read the buffer and write only
 * their own row's entries of the result; the mean is summed serially once they are done.
 */
#include "analysis/chebyshev_silhouette.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

namespace tuq {

SilhouetteDetail chebyshev_silhouette_detail(const FeatureMatrixView& data,
                                             const std::vector<std::uint64_t>& labels) {
  SilhouetteDetail out;
  const auto n = static_cast<std::size_t>(data.rows());
  const auto m = static_cast<std::size_t>(data.cols());
  if (labels.size() != n) return out;
  out.coefficient.assign(n, 0.0);
  out.scored.assign(n, 0);
  if (n == 0) return out;

  // The rows grouped by cluster, column by column, so that one row's distances to a cluster
  // are a pass down contiguous columns.
  std::map<std::uint64_t, std::size_t> id_of;
  for (std::uint64_t label : labels) id_of.emplace(label, 0);
  std::size_t next = 0;
  for (auto& [label, id] : id_of) id = next++;
  const std::size_t k = id_of.size();
  // Sizes are counted one slot late, so that the running sum makes start[c] to start[c + 1] the
  // range of cluster c: sizes 2 and 3 give 0, 2, 5.
  std::vector<std::size_t> cluster(n), start(k + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    cluster[i] = id_of[labels[i]];
    ++start[cluster[i] + 1];
  }
  for (std::size_t c = 0; c < k; ++c) start[c + 1] += start[c];
  std::vector<double> columns(n * m);
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = fill[cluster[i]]++;
    for (std::size_t j = 0; j < m; ++j)
      columns[j * n + row] = data(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
  }

  const auto rows = static_cast<std::ptrdiff_t>(n);
#pragma omp parallel
  {
    std::vector<double> distance(n);
    std::vector<double> point(m);
#pragma omp for schedule(dynamic, 64)
    for (std::ptrdiff_t r = 0; r < rows; ++r) {
      const auto i = static_cast<std::size_t>(r);
      for (std::size_t j = 0; j < m; ++j)
        point[j] = data(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
      // The buffer is reused from row to row and the maximum can only grow, so it has to start
      // from 0 again.
      std::fill(distance.begin(), distance.end(), 0.0);
      for (std::size_t j = 0; j < m; ++j) {
        const double* column = columns.data() + j * n;
        const double x = point[j];
        for (std::size_t q = 0; q < n; ++q)
          distance[q] = std::max(distance[q], std::fabs(column[q] - x));
      }
      double a = 0.0, b = 0.0;
      bool have_b = false;
      for (std::size_t c = 0; c < k; ++c) {
        double sum = 0.0;
        for (std::size_t q = start[c]; q < start[c + 1]; ++q) sum += distance[q];
        const std::size_t size = start[c + 1] - start[c];
        if (c == cluster[i]) {
          // The sum includes the row's distance to itself, which is 0, so only the divisor leaves
          // it out: distances 0, 2 and 4 give 6 / 2 = 3.
          a = size > 1 ? sum / static_cast<double>(size - 1) : 0.0;
        } else {
          const double mean = sum / static_cast<double>(size);
          if (!have_b || mean < b) b = mean;
          have_b = true;
        }
      }
      // With no other cluster there is no b(i): the coefficient is undefined, not -1.
      if (have_b && (a > 0.0 || b > 0.0)) {
        out.scored[i] = 1;
        // This is (b - a) / max(a, b): a = 1 and b = 4 give 0.75, the reverse gives -0.75.
        out.coefficient[i] = a < b ? 1.0 - a / b : (a > b ? b / a - 1.0 : 0.0);
      }
    }
  }
  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!out.scored[i]) continue;
    sum += out.coefficient[i];
    ++count;
  }
  if (count != 0) out.score = sum / static_cast<double>(count);
  return out;
}

}  // namespace tuq
