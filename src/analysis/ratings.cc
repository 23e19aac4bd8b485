#include "analysis/ratings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/rounding.h"
#include "io/month_columns.h"

namespace tuq {
namespace {

struct RatedCluster {
  std::uint64_t index;
  // Mean of the sort column over the members that have a value; none when no member has.
  std::optional<double> sort_value;
  ClusterSummary summary;
};

ClusterSummary summarise(const BuildingTable& buildings, const std::vector<std::size_t>& members) {
  ClusterSummary summary;
  summary.size = members.size();
  double total = 0.0;
  std::array<double, 12> month_sum{};
  std::array<std::int64_t, 12> month_count{};
  for (std::size_t i : members) {
    // Each month is looked up once; the building's own total is summed as
    // MonthlyView::total() sums it, then added to the cluster's.
    const MonthlyView months = buildings.monthly(i);
    double building_total = 0.0;
    for (int m = 1; m <= 12; ++m) {
      const double value = months.get(m);
      if (is_missing(value)) continue;
      building_total += value;
      month_sum[m - 1] += value;
      ++month_count[m - 1];
    }
    total += building_total;
  }
  // Calendar order, so among equal month means the latest month is the peak.
  std::optional<std::size_t> peak;
  for (int m = 1; m <= 12; ++m) {
    if (month_count[m - 1] == 0) continue;
    const double mean = round4(month_sum[m - 1] / static_cast<double>(month_count[m - 1]));
    summary.monthly_pattern.emplace_back(month_name(m), mean);
    if (!peak || mean >= summary.monthly_pattern[*peak].second)
      peak = summary.monthly_pattern.size() - 1;
  }
  if (peak) {
    summary.peak_cooling_month = summary.monthly_pattern[*peak].first;
    summary.peak_cooling_value = round4(summary.monthly_pattern[*peak].second);
  }
  summary.mean_cooling = round4(total / static_cast<double>(members.size()));
  return summary;
}

}  // namespace

Result<Ratings> rate(const BuildingTable& buildings, const std::vector<std::uint64_t>& labels,
                     std::uint64_t k, std::optional<std::size_t> sort_column,
                     const std::string& sort_name) {
  if (sort_column) {
    bool any_value = false;
    if (*sort_column < buildings.width()) {
      for (std::size_t i = 0; i < buildings.size() && !any_value; ++i)
        any_value = !is_missing(buildings.value(i, *sort_column));
    }
    if (!any_value) return fail(fmt::format("Column '{}' has no numeric values", sort_name));
  }

  // Members of each cluster index below k, in building order.
  std::vector<std::vector<std::size_t>> members(
      static_cast<std::size_t>(std::min<std::uint64_t>(k, labels.size())));
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] < members.size()) members[labels[i]].push_back(i);

  std::vector<RatedCluster> clusters;
  for (std::uint64_t c = 0; c < members.size(); ++c) {
    if (members[c].empty()) continue;
    RatedCluster cluster{c, std::nullopt, summarise(buildings, members[c])};
    if (sort_column) {
      double sum = 0.0;
      std::size_t present = 0;
      if (*sort_column < buildings.width()) {
        for (std::size_t i : members[c]) {
          const double value = buildings.value(i, *sort_column);
          if (!is_missing(value)) {
            sum += value;
            ++present;
          }
        }
      }
      // A NaN mean (overflowing sums of both signs) has no place in the order: treat it as none.
      const double mean = present > 0 ? sum / static_cast<double>(present) : std::nan("");
      if (!std::isnan(mean)) cluster.sort_value = mean;
    }
    clusters.push_back(std::move(cluster));
  }

  // Clusters enter in index order, so equal sort values keep index order; clusters without a
  // sort value go last.
  if (sort_column) {
    std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) {
      if (!a.sort_value || !b.sort_value) return a.sort_value.has_value() && !b.sort_value;
      return *a.sort_value > *b.sort_value;
    });
  }

  std::vector<std::uint64_t> rating_of_index(members.size(), 0);
  Ratings rated;
  for (std::size_t position = 0; position < clusters.size(); ++position) {
    const std::uint64_t rating = position + 1;
    rating_of_index[clusters[position].index] = rating;
    rated.summary.emplace_back(fmt::format("cluster_{}", rating),
                               std::move(clusters[position].summary));
  }
  rated.rating_of_row.assign(labels.size(), 0);
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] < rating_of_index.size()) rated.rating_of_row[i] = rating_of_index[labels[i]];
  return rated;
}

Ratings rate_by_centre(const BuildingTable& buildings, const std::vector<std::uint64_t>& labels,
                       const std::vector<std::uint64_t>& rating_of_centre) {
  Ratings rated;
  rated.rating_of_row.assign(labels.size(), 0);
  std::uint64_t top = 0;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (labels[i] >= rating_of_centre.size()) continue;
    rated.rating_of_row[i] = rating_of_centre[labels[i]];
    top = std::max(top, rated.rating_of_row[i]);
  }
  std::vector<std::vector<std::size_t>> members(top);
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (rated.rating_of_row[i] > 0) members[rated.rating_of_row[i] - 1].push_back(i);
  for (std::size_t r = 0; r < members.size(); ++r) {
    if (members[r].empty()) continue;
    rated.summary.emplace_back(fmt::format("cluster_{}", r + 1), summarise(buildings, members[r]));
  }
  return rated;
}

}  // namespace tuq
