/*
 * Measures how each value column moves with the ratings. calculate_feature_correlations checks
 * that there is one rating per building, then calls pearson_with_ratings column by column and
 * sorts the results. It must follow rate_clusters, as it takes the labels for ratings. When
 * clusters were rated by a column, rating 1 has the highest mean, so a negative coefficient marks
 * values that tend to be high in the top-rated clusters.
 */
#include "lib/feature_correlations.h"

#include <algorithm>
#include <cmath>

namespace tuq {
namespace {

// Takes one pass for the means and one for the deviations, both over the same buildings. Values
// 30, 20, 10 with ratings 1, 2, 3 give cov -20, var_x 200 and var_y 2, hence -1.
double pearson_with_ratings(const std::vector<BuildingRecord>& buildings,
                            const std::vector<std::uint64_t>& ratings, std::size_t column) {
  const auto has_value = [&](std::size_t b) {
    return column < buildings[b].values.size() && !is_missing(buildings[b].values[column]);
  };
  std::size_t n = 0;
  double sum_x = 0.0, sum_y = 0.0;
  for (std::size_t b = 0; b < buildings.size(); ++b) {
    if (!has_value(b)) continue;
    ++n;
    sum_x += buildings[b].values[column];
    sum_y += static_cast<double>(ratings[b]);
  }
  if (n < 2) return 0.0;
  const double mean_x = sum_x / static_cast<double>(n), mean_y = sum_y / static_cast<double>(n);
  double cov = 0.0, var_x = 0.0, var_y = 0.0;
  for (std::size_t b = 0; b < buildings.size(); ++b) {
    if (!has_value(b)) continue;
    const double dx = buildings[b].values[column] - mean_x;
    const double dy = static_cast<double>(ratings[b]) - mean_y;
    cov += dx * dy;
    var_x += dx * dx;
    var_y += dy * dy;
  }
  // Without spread on one side the quotient would be 0/0.
  if (var_x == 0.0 || var_y == 0.0) return 0.0;
  // Separate roots keep the product in range: two variances of 1e200 would overflow if multiplied
  // first.
  return cov / (std::sqrt(var_x) * std::sqrt(var_y));
}

}  // namespace

Result<Correlations> calculate_feature_correlations(const ClusterAnalyzer& analyzer) {
  if (!analyzer.labels) return fail("Labels not computed");
  const std::vector<std::uint64_t>& ratings = *analyzer.labels;
  if (ratings.size() != analyzer.buildings.size())
    return fail("Mismatch between buildings and labels");

  Correlations correlations;
  correlations.reserve(analyzer.value_columns.size());
  for (std::size_t j = 0; j < analyzer.value_columns.size(); ++j)
    correlations.emplace_back(analyzer.value_columns[j],
                              pearson_with_ratings(analyzer.buildings, ratings, j));
  // NaN (only from overflowing sums) sorts after every number so the order stays defined.
  std::stable_sort(correlations.begin(), correlations.end(), [](const auto& a, const auto& b) {
    // Tested first, so that two NaNs compare as equal.
    if (std::isnan(a.second)) return false;
    if (std::isnan(b.second)) return true;
    return a.second < b.second;
  });
  return correlations;
}

}  // namespace tuq
