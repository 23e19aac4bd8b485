#pragma once
// Which rows of the input a process holds. A group of processes may divide a large table by
// rows: each process holds a contiguous range of whole blocks, in rank order, so that a pass
// over the rows that passes its sums from one process to the next adds them in row order, and
// a block of rows read at a time is the same block one process would read.

#include <cstddef>

namespace tuq {

// Rows per block of a division: the blocks the reduction reads the features in.
inline constexpr std::size_t kShareBlockRows = 4096;

struct RowShare {
  bool divided = false;   // false: this process holds every row
  std::size_t first = 0;  // input row of the process's first row
  std::size_t total = 0;  // rows of the whole input (only when divided)

  // Rows of the whole input, given the rows this process holds.
  std::size_t total_rows(std::size_t held) const { return divided ? total : held; }
};

// Asks a loader to keep one process's rows of a group of `parts`.
struct RowDivision {
  int part = 0;
  int parts = 1;
};

}  // namespace tuq
