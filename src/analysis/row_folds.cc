/*
 * Brings rows held by different processes together, so that every process ends with the same
 * matrix. gather_rows places this process's rows in a full-size matrix and share_rows fills in the
 * rest by broadcasting each rank's range in turn; rows_at collects just a list of rows. With
 * divided rows these are group calls: every process has to make them, in the same order and with
 * matching arguments.
 */
#include "analysis/row_folds.h"

#include <algorithm>
#include <cstdint>

#include "core/huge_pages.h"

namespace tuq {

void share_rows(FeatureMatrix& all, const RowShare& share) {
  if (!share.divided) return;
  // Pieces of a bounded size, sent from their place: a process holds one piece beside the
  // matrix, not a second copy of its rows.
  constexpr std::size_t kPieceBytes = std::size_t{64} << 20;
  const std::uint64_t own_first = share.first;
  std::vector<std::uint64_t> first_of;
  for (const std::string& first : group::gather_each(
           std::string_view(reinterpret_cast<const char*>(&own_first), sizeof own_first),
           "reduced row places")) {
    std::uint64_t row = 0;
    std::memcpy(&row, first.data(), std::min(first.size(), sizeof row));
    first_of.push_back(row);
  }
  // The total closes the last range: first rows 0, 4 and 7 of 10 give rows 0-3, 4-6 and 7-9. This
  // relies on ranks holding consecutive rows in rank order.
  first_of.push_back(static_cast<std::uint64_t>(all.rows()));
  const std::size_t row_bytes = static_cast<std::size_t>(all.cols()) * sizeof(double);
  auto* data = reinterpret_cast<char*>(all.data());
  for (std::size_t r = 0; r + 1 < first_of.size(); ++r) {
    const std::size_t begin = static_cast<std::size_t>(first_of[r]) * row_bytes;
    const std::size_t end = static_cast<std::size_t>(first_of[r + 1]) * row_bytes;
    const bool mine = static_cast<int>(r) == group::rank();
    // Every process steps through the same pieces, sender or not, so the broadcasts pair up.
    for (std::size_t at = begin; at < end; at += kPieceBytes) {
      const std::size_t piece = std::min(kPieceBytes, end - at);
      const std::string got = group::broadcast(mine ? std::string(data + at, piece) : std::string(),
                                               static_cast<int>(r), "reduced rows");
      if (!mine) std::memcpy(data + at, got.data(), std::min(piece, got.size()));
    }
  }
}

FeatureMatrix rows_at(const FeatureMatrix& own, const RowShare& share,
                      const std::vector<std::size_t>& rows) {
  FeatureMatrix picked(static_cast<Eigen::Index>(rows.size()), own.cols());
  if (!share.divided) {
    for (std::size_t s = 0; s < rows.size(); ++s)
      picked.row(static_cast<Eigen::Index>(s)) = own.row(static_cast<Eigen::Index>(rows[s]));
    return picked;
  }
  // Each held row after its place in the list.
  const std::size_t row_bytes = static_cast<std::size_t>(own.cols()) * sizeof(double);
  std::string held;
  for (std::size_t s = 0; s < rows.size(); ++s) {
    // Listed rows count from the start of the input, own's from share.first: with first 4 and
    // three rows held, listed row 5 is own row 1 and row 7 is another process's.
    if (rows[s] < share.first || rows[s] - share.first >= static_cast<std::size_t>(own.rows()))
      continue;
    // The blocks arrive by process, not in list order, so each row carries its place; a row listed
    // twice is sent once for each.
    const std::uint64_t place = s;
    held.append(reinterpret_cast<const char*>(&place), sizeof place);
    held.append(reinterpret_cast<const char*>(
                    own.row(static_cast<Eigen::Index>(rows[s] - share.first)).data()),
                row_bytes);
  }
  for (const std::string& each : group::gather_each(held, "listed rows")) {
    for (std::size_t at = 0; at + sizeof(std::uint64_t) + row_bytes <= each.size();
         at += sizeof(std::uint64_t) + row_bytes) {
      std::uint64_t place = 0;
      std::memcpy(&place, each.data() + at, sizeof place);
      if (place < rows.size())
        std::memcpy(picked.row(static_cast<Eigen::Index>(place)).data(),
                    each.data() + at + sizeof place, row_bytes);
    }
  }
  return picked;
}

FeatureMatrix gather_rows(FeatureMatrix own, const RowShare& share) {
  if (!share.divided) return own;
  FeatureMatrix all(static_cast<Eigen::Index>(share.total), own.cols());
  advise_huge_pages(all.data(), sizeof(double) * static_cast<std::size_t>(all.size()));
  all.middleRows(static_cast<Eigen::Index>(share.first), own.rows()) = own;
  // Freed before the exchange, so the process doesn't hold its rows twice during it.
  own = FeatureMatrix();
  share_rows(all, share);
  return all;
}

}  // namespace tuq
