#pragma once
// The bounds check of a bounded K-means pass: which rows may have changed their nearest centre.

#include <cstddef>
#include <cstdint>

namespace tuq {

// Appends to `unsettled` (in increasing order) every row i in [begin, end) whose bounds do not
// settle it: !(upper[i] + shift[label[i]] < lower[i]); shift holds k values. Fetches each such
// row's values (row-major, `dims` doubles a row, from `rows`) into the cache on the way, as the
// search reads them next. Returns how many rows were appended. Every vector width picks the
// same rows.
std::size_t find_unsettled(const std::uint32_t* label, const double* upper, const double* lower,
                           const double* shift, std::size_t k, std::size_t begin, std::size_t end,
                           const double* rows, std::size_t dims, std::uint32_t* unsettled);

}  // namespace tuq
