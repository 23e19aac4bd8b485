#include "analysis/ratings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "analysis/row_folds.h"
#include "core/rounding.h"

namespace tuq {
namespace {

struct RatedCluster {
  std::uint64_t index;
  // Mean of the sort column over the members that have a value; none when no member has.
  std::optional<double> sort_value;
  ClusterSummary summary;
};

// One cluster's sums. Rows are added in building order, so one pass over all the rows gives
// every cluster the sums, in the order, that a pass over its own members would; no member lists
// are held (eight bytes a building).
class ClusterTally {
 public:
  void add(const BuildingTable& buildings, std::size_t row,
           std::optional<std::size_t> sort_column) {
    ++size_;
    // Each month is looked up once; the building's own total is summed as MonthlyView::total()
    // sums it, then added to the cluster's.
    const MonthlyView months = buildings.monthly(row);
    double building_total = 0.0;
    for (int m = 1; m <= 12; ++m) {
      const double value = months.get(m);
      if (is_missing(value)) continue;
      building_total += value;
      month_sum_[m - 1] += value;
      ++month_count_[m - 1];
    }
    total_ += building_total;
    if (sort_column && *sort_column < buildings.width()) {
      const double value = buildings.value(row, *sort_column);
      if (!is_missing(value)) {
        sort_sum_ += value;
        ++sort_present_;
      }
    }
  }

  std::size_t size() const { return size_; }

  // Mean of the sort column over the members that have a value; none when no member has one.
  // A NaN mean (overflowing sums of both signs) has no place in the order: treat it as none.
  std::optional<double> sort_value() const {
    const double mean =
        sort_present_ > 0 ? sort_sum_ / static_cast<double>(sort_present_) : std::nan("");
    if (std::isnan(mean)) return std::nullopt;
    return mean;
  }

  ClusterSummary summary() const {
    ClusterSummary summary;
    summary.size = size_;
    // Calendar order, so among equal month means the latest month is the peak.
    std::optional<std::size_t> peak;
    for (int m = 1; m <= 12; ++m) {
      if (month_count_[m - 1] == 0) continue;
      const double mean = round4(month_sum_[m - 1] / static_cast<double>(month_count_[m - 1]));
      summary.monthly_pattern.emplace_back(m, mean);
      if (!peak || mean >= summary.monthly_pattern[*peak].second)
        peak = summary.monthly_pattern.size() - 1;
    }
    if (peak) {
      summary.peak_cooling_month = summary.monthly_pattern[*peak].first;
      summary.peak_cooling_value = round4(summary.monthly_pattern[*peak].second);
    }
    summary.mean_cooling = round4(total_ / static_cast<double>(size_));
    return summary;
  }

 private:
  std::size_t size_ = 0;
  double total_ = 0.0;
  std::array<double, 12> month_sum_{};
  std::array<std::int64_t, 12> month_count_{};
  double sort_sum_ = 0.0;
  std::size_t sort_present_ = 0;
};

}  // namespace

Result<Ratings> rate(const BuildingTable& buildings, const std::vector<std::uint64_t>& labels,
                     std::uint64_t k, std::optional<std::size_t> sort_column,
                     const std::string& sort_name, const RowShare& share) {
  if (sort_column) {
    char any_value = 0;
    fold_rows_in_order(
        share, "sort column",
        [&] {
          if (*sort_column >= buildings.width()) return;
          for (std::size_t i = 0; i < buildings.size() && !any_value; ++i)
            any_value = !is_missing(buildings.value(i, *sort_column));
        },
        any_value);
    if (!any_value) return fail(fmt::format("Column '{}' has no numeric values", sort_name));
  }

  std::vector<ClusterTally> tallies(
      static_cast<std::size_t>(std::min<std::uint64_t>(k, labels.size())));
  // Divided, this process's rows are the labels from share.first on.
  const std::uint64_t* label = labels.data() + share.first;
  const std::size_t rows = share.divided ? buildings.size() : labels.size();
  fold_rows_in_order(
      share, "cluster sums",
      [&] {
        // Copied: what the loop reads through the fold's references, the compiler would
        // otherwise load again after every store to a tally.
        ClusterTally* const tally = tallies.data();
        const std::size_t count = tallies.size();
        const std::optional<std::size_t> sort = sort_column;
        for (std::size_t i = 0; i < rows; ++i)
          if (label[i] < count) tally[label[i]].add(buildings, i, sort);
      },
      tallies);

  std::vector<RatedCluster> clusters;
  for (std::uint64_t c = 0; c < tallies.size(); ++c) {
    if (tallies[c].size() == 0) continue;
    clusters.push_back(
        {c, sort_column ? tallies[c].sort_value() : std::nullopt, tallies[c].summary()});
  }

  // Clusters enter in index order, so equal sort values keep index order; clusters without a
  // sort value go last.
  if (sort_column) {
    std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) {
      if (!a.sort_value || !b.sort_value) return a.sort_value.has_value() && !b.sort_value;
      return *a.sort_value > *b.sort_value;
    });
  }

  std::vector<std::uint64_t> rating_of_index(tallies.size(), 0);
  Ratings rated;
  for (std::size_t position = 0; position < clusters.size(); ++position) {
    const std::uint64_t rating = position + 1;
    rating_of_index[clusters[position].index] = rating;
    rated.summary.emplace_back(rating, std::move(clusters[position].summary));
  }
  rated.rating_of_row.assign(labels.size(), 0);
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] < rating_of_index.size()) rated.rating_of_row[i] = rating_of_index[labels[i]];
  return rated;
}

Ratings rate_by_centre(const BuildingTable& buildings, const std::vector<std::uint64_t>& labels,
                       const std::vector<std::uint64_t>& rating_of_centre) {
  // Tallied by centre, not by rating: what is held grows with the clusters, whatever numbers
  // their ratings are.
  const std::size_t centres = rating_of_centre.size();
  Ratings rated;
  rated.rating_of_row.assign(labels.size(), 0);
  std::vector<ClusterTally> tallies(centres);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] >= centres || rating_of_centre[labels[i]] == 0) continue;
    rated.rating_of_row[i] = rating_of_centre[labels[i]];
    tallies[labels[i]].add(buildings, i, {});
  }
  std::vector<std::size_t> by_rating(centres);
  for (std::size_t c = 0; c < centres; ++c) by_rating[c] = c;
  std::ranges::stable_sort(by_rating, {}, [&](std::size_t c) { return rating_of_centre[c]; });
  for (const std::size_t c : by_rating) {
    if (tallies[c].size() == 0) continue;
    rated.summary.emplace_back(rating_of_centre[c], tallies[c].summary());
  }
  return rated;
}

}  // namespace tuq
