#pragma once
// The bounds check of a bounded K-means pass: which rows may have changed their nearest centre.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tuq {

// Bounds are stored as floats, rounded only in the safe direction (an upper bound up, a lower
// bound down): the check reads 12 bytes a row instead of 20, and a bound is looser by about one
// part in 10^7 of the distance, which lets no row skip a search it needs. Widening by 2^-23 of
// the value (and the smallest float, near zero) before the conversion covers its rounding to
// nearest, with no branch on which way it went: the bounds of a pass are written in a loop.
// Beyond the float range the conversion would give an infinity on the wrong side, so the value
// is held at the largest float instead.
inline float round_up(double bound) {
  const double raised = bound + (std::fabs(bound) * 0x1p-23 + 0x1p-149);
  return static_cast<float>(std::max(raised, -double{std::numeric_limits<float>::max()}));
}
inline float round_down(double bound) {
  const double lowered = bound - (std::fabs(bound) * 0x1p-23 + 0x1p-149);
  // Infinity (no second centre) stays infinite rather than becoming NaN.
  return bound == std::numeric_limits<double>::infinity()
             ? std::numeric_limits<float>::infinity()
             : static_cast<float>(std::min(lowered, double{std::numeric_limits<float>::max()}));
}

// A row's two bounds between the passes of a run.
struct RowBounds {
  float upper;  // to the own centre, minus its drift
  float lower;  // to every other centre, plus the own centre's other drift
};

// What the runs keep for a row between passes: the seeding's distance to the nearest centre
// drawn so far or, once a run starts, the row's bounds. The two are never needed at once, so
// they share 8 bytes a row (80 MB at ten million rows); each phase writes its member for every
// row before it reads one.
union RowScratch {
  double nearest;
  RowBounds bound;
};
static_assert(sizeof(RowScratch) == sizeof(double));

// Appends to `unsettled` (in increasing order) every row i in [begin, end) whose bounds do not
// settle it: neither upper + shift[label[i]] < lower nor upper < inside[label[i]], of
// scratch[i].bound, taken in double; shift and inside hold k values each.
// Fetches each such row's values (row-major, `dims` doubles a row, from `rows`) into the cache on
// the way, as the search reads them next. Returns how many rows were appended. Every vector width
// picks the same rows.
std::size_t find_unsettled(const std::uint32_t* label, const RowScratch* scratch,
                           const double* shift, const double* inside, std::size_t k,
                           std::size_t begin, std::size_t end, const double* rows, std::size_t dims,
                           std::uint32_t* unsettled);

}  // namespace tuq
