#include "unit/silhouette_reference.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "analysis/multiversion.h"
#include "core/huge_pages.h"

namespace tuq::testing {
namespace {

// The lanes as the program keeps them: distance t to a cluster goes to lane t mod 8, and the
// lanes are added in this fixed tree.
constexpr std::size_t kLanes = 8;

double add_lanes(const double* lanes) {
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
         ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// Sum of the Euclidean distances from point `x` to rows [begin, end) of the column-major
// matrix, for a fixed number of columns so that a distance is built in registers. Distance t
// goes to lane t mod 8 and the lanes are added in a fixed order, so the sum is the same
// whatever vector width the machine runs.
template <std::size_t Dims>
TUQ_VECTOR_CLONES void sum_of_distances_fixed(const double* columns, std::size_t stride,
                                              const double* x, std::size_t begin, std::size_t end,
                                              double* lanes_out) {
  // Local lanes, so that they live in registers rather than behind a pointer that might alias.
  double lanes[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) lanes[l] = lanes_out[l];
  double xs[Dims];
  const double* col[Dims];
  for (std::size_t j = 0; j < Dims; ++j) {
    xs[j] = x[j];
    col[j] = columns + j * stride;
  }
  std::size_t t = begin;
  for (; t + kLanes <= end; t += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      double squares = 0.0;
      for (std::size_t j = 0; j < Dims; ++j) {
        const double diff = col[j][t + l] - xs[j];
        squares += diff * diff;
      }
      lanes[l] += std::sqrt(squares);
    }
  }
  for (std::size_t l = 0; t < end; ++t, ++l) {
    double squares = 0.0;
    for (std::size_t j = 0; j < Dims; ++j) {
      const double diff = col[j][t] - xs[j];
      squares += diff * diff;
    }
    lanes[l] += std::sqrt(squares);
  }
  for (std::size_t l = 0; l < kLanes; ++l) lanes_out[l] = lanes[l];
}

// Any number of columns: squared distances are built a tile at a time in memory.
TUQ_VECTOR_CLONES void sum_of_distances_any(const double* columns, std::size_t stride,
                                            std::size_t dims, const double* x, std::size_t begin,
                                            std::size_t end, double* lanes_out) {
  constexpr std::size_t kTile = 512;
  double lanes[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) lanes[l] = lanes_out[l];
  double d2[kTile];
  for (std::size_t t0 = begin; t0 < end; t0 += kTile) {
    const std::size_t len = std::min(kTile, end - t0);
    for (std::size_t t = 0; t < len; ++t) d2[t] = 0.0;
    for (std::size_t j = 0; j < dims; ++j) {
      const double* col = columns + j * stride + t0;
      const double xj = x[j];
      for (std::size_t t = 0; t < len; ++t) {
        const double diff = col[t] - xj;
        d2[t] += diff * diff;
      }
    }
    std::size_t t = 0;
    for (; t + kLanes <= len; t += kLanes)
      for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += std::sqrt(d2[t + l]);
    for (; t < len; ++t) lanes[t % kLanes] += std::sqrt(d2[t]);
  }
  for (std::size_t l = 0; l < kLanes; ++l) lanes_out[l] = lanes[l];
}

// Adds the distances from x to rows [begin, end) into lanes[0..8): distance t goes to lane
// (t - begin) mod 8, so `begin` must sit a multiple of 8 rows after the cluster's start.
using SumOfDistances = void (*)(const double*, std::size_t, std::size_t, const double*, std::size_t,
                                std::size_t, double*);

template <std::size_t Dims>
void fixed_adapter(const double* columns, std::size_t stride, std::size_t, const double* x,
                   std::size_t begin, std::size_t end, double* lanes) {
  sum_of_distances_fixed<Dims>(columns, stride, x, begin, end, lanes);
}

SumOfDistances sum_of_distances_for(std::size_t dims) {
  switch (dims) {
    case 1:
      return fixed_adapter<1>;
    case 2:
      return fixed_adapter<2>;
    case 3:
      return fixed_adapter<3>;
    case 4:
      return fixed_adapter<4>;
    case 5:
      return fixed_adapter<5>;
    case 6:
      return fixed_adapter<6>;
    case 7:
      return fixed_adapter<7>;
    case 8:
      return fixed_adapter<8>;
    default:
      return sum_of_distances_any;
  }
}

}  // namespace

std::optional<double> silhouette_score_reference(const FeatureMatrix& data,
                                                 const std::vector<std::uint64_t>& labels) {
  const std::size_t n = data.rows(), m = data.cols();
  if (n == 0 || labels.size() != n) return std::nullopt;

  // Compact cluster ids, and the rows grouped by cluster so each cluster is one contiguous
  // range of a column-major copy.
  std::map<std::uint64_t, std::size_t> id_of;
  for (std::uint64_t label : labels) id_of.emplace(label, 0);
  std::size_t next = 0;
  for (auto& [label, id] : id_of) id = next++;
  const std::size_t clusters = id_of.size();
  std::vector<std::size_t> cluster(n);
  std::vector<std::size_t> start(clusters + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    cluster[i] = id_of[labels[i]];
    ++start[cluster[i] + 1];
  }
  std::partial_sum(start.begin(), start.end(), start.begin());
  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor> grouped(n, m);
  advise_huge_pages(grouped.data(), sizeof(double) * grouped.size());
  {
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) grouped.row(fill[cluster[i]]++) = data.row(i);
  }

  const SumOfDistances sum_of_distances = sum_of_distances_for(m);
  std::vector<double> coefficient(n, 0.0);
  std::vector<char> scored(n, 0);
  // Rows are taken in blocks that share each pass over a tile of a cluster, so the tile stays
  // in cache; a tile starts a multiple of 8 rows into its cluster, which keeps every distance
  // in the same lane as a single pass would.
  constexpr std::size_t kRowBlock = 128;
  constexpr std::size_t kTileRows = 4096;
  const std::size_t blocks = (n + kRowBlock - 1) / kRowBlock;
#pragma omp parallel
  {
    std::vector<double> lanes(kRowBlock * clusters * kLanes);
#pragma omp for schedule(dynamic)
    for (std::size_t block = 0; block < blocks; ++block) {
      const std::size_t first = block * kRowBlock, last = std::min(n, first + kRowBlock);
      std::fill(lanes.begin(), lanes.end(), 0.0);
      for (std::size_t c = 0; c < clusters; ++c) {
        for (std::size_t t0 = start[c]; t0 < start[c + 1]; t0 += kTileRows) {
          const std::size_t t1 = std::min(start[c + 1], t0 + kTileRows);
          for (std::size_t i = first; i < last; ++i)
            sum_of_distances(grouped.data(), n, m, data.row(i).data(), t0, t1,
                             &lanes[((i - first) * clusters + c) * kLanes]);
        }
      }
      for (std::size_t i = first; i < last; ++i) {
        const std::size_t own = cluster[i];
        double a = 0.0, b = 0.0;
        bool have_b = false;
        for (std::size_t c = 0; c < clusters; ++c) {
          const std::size_t size = start[c + 1] - start[c];
          // Row i's distance to itself is 0, so including it leaves its cluster's sum unchanged.
          const double sum = add_lanes(&lanes[((i - first) * clusters + c) * kLanes]);
          if (c == own) {
            a = size > 1 ? sum / static_cast<double>(size - 1) : 0.0;
          } else {
            const double mean = sum / static_cast<double>(size);
            if (!have_b || mean < b) b = mean;
            have_b = true;
          }
        }
        if (have_b && (a > 0.0 || b > 0.0)) {
          scored[i] = 1;
          coefficient[i] = a < b ? 1.0 - a / b : (a > b ? b / a - 1.0 : 0.0);
        }
      }
    }
  }

  double sum = 0.0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!scored[i]) continue;
    sum += coefficient[i];
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

}  // namespace tuq::testing
