#include "analysis/row_folds.h"

#include <algorithm>
#include <cstdint>

#include "core/huge_pages.h"

namespace tuq {

FeatureMatrix gather_rows(FeatureMatrix own, const RowShare& share) {
  if (!share.divided) return own;
  // Pieces of a bounded size, so that a process holds one piece beside the matrix, not a
  // second copy of its rows.
  constexpr std::size_t kPieceBytes = std::size_t{64} << 20;
  const std::uint64_t own_rows = static_cast<std::uint64_t>(own.rows());
  std::vector<std::uint64_t> rows_of;
  std::uint64_t total = 0;
  for (const std::string& count : group::gather_each(
           std::string_view(reinterpret_cast<const char*>(&own_rows), sizeof own_rows),
           "reduced row counts")) {
    std::uint64_t rows = 0;
    std::memcpy(&rows, count.data(), std::min(count.size(), sizeof rows));
    rows_of.push_back(rows);
    total += rows;
  }
  const auto cols = static_cast<std::size_t>(own.cols());
  FeatureMatrix all(static_cast<Eigen::Index>(total), static_cast<Eigen::Index>(cols));
  advise_huge_pages(all.data(), sizeof(double) * static_cast<std::size_t>(all.size()));
  auto* into = reinterpret_cast<char*>(all.data());
  const auto* mine = reinterpret_cast<const char*>(own.data());
  for (std::size_t r = 0; r < rows_of.size(); ++r) {
    const std::size_t bytes = static_cast<std::size_t>(rows_of[r]) * cols * sizeof(double);
    const bool is_mine = static_cast<int>(r) == group::rank();
    for (std::size_t at = 0; at < bytes; at += kPieceBytes) {
      const std::size_t piece = std::min(kPieceBytes, bytes - at);
      const std::string got =
          group::broadcast(is_mine ? std::string(mine + at, piece) : std::string(),
                           static_cast<int>(r), "reduced rows");
      std::memcpy(into, got.data(), std::min(piece, got.size()));
      into += piece;
    }
  }
  return all;
}

}  // namespace tuq
