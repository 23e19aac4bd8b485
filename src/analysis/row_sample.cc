#include "analysis/row_sample.h"

#include <numeric>
#include <random>

namespace tuq {

std::vector<std::size_t> sample_rows(std::size_t rows, std::size_t count, std::uint64_t seed) {
  std::vector<std::size_t> chosen;
  if (count >= rows) {
    chosen.resize(rows);
    std::iota(chosen.begin(), chosen.end(), std::size_t{0});
    return chosen;
  }
  // Selection sampling (Knuth's algorithm S): one pass, already in row order, and the draws
  // come from our own generator so every platform picks the same rows.
  std::mt19937_64 generator(seed);
  chosen.reserve(count);
  std::size_t needed = count;
  for (std::size_t r = 0; r < rows && needed > 0; ++r) {
    const double u = static_cast<double>(generator() >> 11) * 0x1.0p-53;
    if (static_cast<double>(rows - r) * u < static_cast<double>(needed)) {
      chosen.push_back(r);
      --needed;
    }
  }
  return chosen;
}

}  // namespace tuq
