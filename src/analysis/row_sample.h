#pragma once
// A seeded sample of rows, for scores that would otherwise compare every pair of rows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tuq {

inline constexpr std::uint64_t kSampleSeed = 42;

// `count` distinct row indices out of `rows`, ascending, the same for the same arguments;
// all rows when count >= rows.
std::vector<std::size_t> sample_rows(std::size_t rows, std::size_t count,
                                     std::uint64_t seed = kSampleSeed);

}  // namespace tuq
