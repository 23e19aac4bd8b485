// The K-means distance kernels against a plain reading of their contracts, for every column
// count that has its own kernel and one beyond, with ties and signed zeros in the data.

#include "analysis/chebyshev_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tuq {
namespace {

// Values on a coarse grid, so that distances tie often, with zeros of both signs.
std::vector<double> grid_values(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  std::uniform_int_distribution<int> step(-4, 4);
  std::vector<double> values(count);
  for (double& v : values) {
    const int s = step(generator);
    v = s == 0 ? ((generator() & 1) != 0 ? -0.0 : 0.0) : 0.5 * s;
  }
  return values;
}

double distance(const double* x, const double* centre, std::size_t dims) {
  double d = 0.0;
  for (std::size_t j = 0; j < dims; ++j) d = std::max(d, std::fabs(x[j] - centre[j]));
  return d;
}

TEST(ChebyshevKernels, MatchPlainDistancesForEveryColumnCount) {
  for (std::size_t dims = 1; dims <= 9; ++dims) {
    for (std::size_t k : {1u, 2u, 6u, 7u}) {
      for (std::size_t len : {1u, 7u, 8u, 13u, 64u, 255u, 256u}) {
        SCOPED_TRACE(::testing::Message() << "dims " << dims << ", k " << k << ", rows " << len);
        // Rows start one row in, so the copies read from an offset.
        const std::size_t n = len + 1;
        const std::vector<double> data = grid_values(n * dims, dims * 1000 + k * 10 + len);
        const std::vector<double> centres = grid_values(k * dims, dims + 7 * k);

        std::vector<double> dist(kBlock);
        chebyshev_rows(data.data(), dims, 1, len, centres.data(), dist.data());
        for (std::size_t t = 0; t < len; ++t)
          ASSERT_EQ(dist[t], distance(&data[(1 + t) * dims], centres.data(), dims)) << t;

        // The block of the rows, once copied in order and once gathered from a list.
        std::vector<double> copied(kBlock * dims), gathered(kBlock * dims);
        copy_block(data.data(), dims, 1, len, copied.data());
        std::vector<std::uint32_t> rows(len);
        for (std::size_t t = 0; t < len; ++t) rows[t] = static_cast<std::uint32_t>(1 + t);
        gather_rows(data.data(), dims, rows.data(), len, gathered.data());
        ASSERT_EQ(copied, gathered);

        std::vector<double> best(kBlock), index(kBlock), second(kBlock);
        nearest_block(copied.data(), kBlock, dims, 0, len, centres.data(), k, best.data(),
                      index.data(), second.data());
        for (std::size_t t = 0; t < len; ++t) {
          std::vector<double> d(k);
          for (std::size_t c = 0; c < k; ++c)
            d[c] = distance(&data[(1 + t) * dims], &centres[c * dims], dims);
          // Ties go to the lower centre; the second is the next distance of all, which may
          // equal the nearest.
          const auto nearest = std::min_element(d.begin(), d.end());
          std::vector<double> sorted = d;
          std::sort(sorted.begin(), sorted.end());
          ASSERT_EQ(best[t], *nearest) << t;
          ASSERT_EQ(index[t], static_cast<double>(nearest - d.begin())) << t;
          ASSERT_EQ(second[t], k > 1 ? sorted[1] : std::numeric_limits<double>::infinity()) << t;
          ASSERT_FALSE(std::signbit(best[t])) << t;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tuq
