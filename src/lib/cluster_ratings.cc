/*
 * Turns cluster indices into ratings and describes each cluster. rate_clusters groups the
 * buildings by label, has summarise work out the figures of each group, orders the groups and
 * numbers them from 1. It then writes the summaries and the translated labels back to the
 * analyzer. Since labels is both its input and its output, it is meant to run once per clustering:
 * a second call would take the ratings for indices.
 */
#include "lib/cluster_ratings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "lib/rounding.h"

namespace tuq {
namespace {

struct RatedCluster {
  std::uint64_t index;
  // Mean of the sort column over the members that have a value; none when no member has.
  std::optional<double> sort_value;
  ClusterSummary summary;
};

// Needs at least one member, because the mean divides by their number; rate_clusters skips empty
// clusters before calling.
ClusterSummary summarise(const std::vector<BuildingRecord>& buildings,
                         const std::vector<std::size_t>& members) {
  ClusterSummary summary;
  summary.size = members.size();
  double total = 0.0;
  std::array<double, 12> month_sum{};
  std::array<std::int64_t, 12> month_count{};
  for (std::size_t i : members) {
    const MonthlyValues& months = buildings[i].monthly_values;
    total += months.total();
    for (int m = 1; m <= 12; ++m) {
      // A missing month counts neither in the sum nor in the divisor: members with 10 and no value
      // average 10, not 5.
      if (!months.has(m)) continue;
      month_sum[m - 1] += months.get(m);
      ++month_count[m - 1];
    }
  }
  // Calendar order, so among equal month means the latest month is the peak.
  std::optional<std::size_t> peak;
  for (int m = 1; m <= 12; ++m) {
    // Months without any value are left out of the pattern, so peak is a position in
    // monthly_pattern, not a month number. With only Mar and Jul present, Jul is at position 1.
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
  // Divides by all members, unlike the month means, which divide by the members that have the
  // month.
  summary.mean_cooling = round4(total / static_cast<double>(members.size()));
  return summary;
}

}  // namespace

// Every check that can fail comes before the first write to the analyzer, which is what keeps it
// unchanged on failure.
Status rate_clusters(ClusterAnalyzer& analyzer, const std::optional<std::string>& sort_by) {
  if (!analyzer.labels) return fail("Labels not computed");
  const std::vector<std::uint64_t>& labels = *analyzer.labels;
  const std::vector<BuildingRecord>& buildings = analyzer.buildings;

  std::optional<std::size_t> sort_column;
  if (sort_by) {
    const auto& columns = analyzer.value_columns;
    const auto found = std::find(columns.begin(), columns.end(), *sort_by);
    if (found == columns.end())
      return fail(fmt::format("Column '{}' not found in data. Available columns: {}", *sort_by,
                              fmt::join(columns, ", ")));
    sort_column = static_cast<std::size_t>(found - columns.begin());
    // A record may have fewer values than there are columns, so the length is tested before the
    // slot is read.
    const bool any_value = std::any_of(buildings.begin(), buildings.end(), [&](const auto& b) {
      return *sort_column < b.values.size() && !is_missing(b.values[*sort_column]);
    });
    if (!any_value) return fail(fmt::format("Column '{}' has no numeric values", *sort_by));
  }

  // Members of each cluster index below n_clusters, in building order.
  const std::uint64_t k = analyzer.n_clusters;
  // Bounded by the number of labels too, so a large n_clusters can't allocate more lists than
  // there are labels.
  std::vector<std::vector<std::size_t>> members(static_cast<std::size_t>(
      std::min<std::uint64_t>(k, labels.size())));
  // A label beyond the lists joins no cluster, and its building ends up with rating 0.
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] < members.size()) members[labels[i]].push_back(i);

  std::vector<RatedCluster> clusters;
  for (std::uint64_t c = 0; c < members.size(); ++c) {
    // Skipping empty clusters keeps the ratings free of gaps: if only indices 0 and 2 have
    // members, the ratings are 1 and 2.
    if (members[c].empty()) continue;
    RatedCluster cluster{c, std::nullopt, summarise(buildings, members[c])};
    if (sort_column) {
      double sum = 0.0;
      std::size_t present = 0;
      for (std::size_t i : members[c]) {
        const auto& values = buildings[i].values;
        if (*sort_column < values.size() && !is_missing(values[*sort_column])) {
          sum += values[*sort_column];
          ++present;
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
    // Two clusters without a value compare as equal, as a strict ordering requires. Means of 5,
    // none and 9 for indices 0, 1 and 2 give the order 2, 0, 1.
    std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) {
      if (!a.sort_value || !b.sort_value) return a.sort_value.has_value() && !b.sort_value;
      return *a.sort_value > *b.sort_value;
    });
  }

  // Maps a cluster index to its rating; for the order 2, 0, 1 it becomes {2, 3, 1}.
  std::vector<std::uint64_t> rating_of_index(members.size(), 0);
  analyzer.summary.clear();
  for (std::size_t position = 0; position < clusters.size(); ++position) {
    const std::uint64_t rating = position + 1;
    rating_of_index[clusters[position].index] = rating;
    analyzer.summary.emplace_back(fmt::format("cluster_{}", rating),
                                  std::move(clusters[position].summary));
  }
  // Built apart from labels, which refers to the analyzer's own vector and must keep the indices
  // until all are translated.
  std::vector<std::uint64_t> ratings(labels.size(), 0);
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] < rating_of_index.size()) ratings[i] = rating_of_index[labels[i]];
  analyzer.labels = std::move(ratings);
  return {};
}

}  // namespace tuq
