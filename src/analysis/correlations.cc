#include "analysis/correlations.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace tuq {
namespace {

// Pearson coefficient of every value column with the ratings, over the rows that have a value
// in the column. All columns are accumulated in the same pass over the rows, since each row's
// slots are contiguous; every column still sums its own rows in row order.
std::vector<double> pearson_with_ratings(const BuildingTable& buildings,
                                         const std::vector<std::uint64_t>& ratings,
                                         std::size_t columns) {
  const std::size_t w = std::min(columns, buildings.width());
  std::vector<std::size_t> n(w, 0);
  std::vector<double> sum_x(w, 0.0), sum_y(w, 0.0);
  // A side whose values are all equal has no spread; its rounded mean could still leave tiny
  // deviations, so that is decided by comparing the values themselves.
  std::vector<double> first_x(w), first_y(w);
  std::vector<char> varies_x(w, 0), varies_y(w, 0);
  for (std::size_t b = 0; b < buildings.size(); ++b) {
    if (ratings[b] == 0) continue;  // not clustered
    const std::span<const double> row = buildings.values(b);
    const double y = static_cast<double>(ratings[b]);
    for (std::size_t j = 0; j < w; ++j) {
      if (is_missing(row[j])) continue;
      if (n[j] == 0) {
        first_x[j] = row[j];
        first_y[j] = y;
      } else {
        varies_x[j] |= row[j] != first_x[j];
        varies_y[j] |= y != first_y[j];
      }
      ++n[j];
      sum_x[j] += row[j];
      sum_y[j] += y;
    }
  }
  std::vector<double> mean_x(w, 0.0), mean_y(w, 0.0);
  for (std::size_t j = 0; j < w; ++j) {
    if (n[j] < 2) continue;
    mean_x[j] = sum_x[j] / static_cast<double>(n[j]);
    mean_y[j] = sum_y[j] / static_cast<double>(n[j]);
  }
  std::vector<double> cov(w, 0.0), var_x(w, 0.0), var_y(w, 0.0);
  for (std::size_t b = 0; b < buildings.size(); ++b) {
    if (ratings[b] == 0) continue;  // not clustered
    const std::span<const double> row = buildings.values(b);
    const double y = static_cast<double>(ratings[b]);
    for (std::size_t j = 0; j < w; ++j) {
      if (is_missing(row[j])) continue;
      const double dx = row[j] - mean_x[j];
      const double dy = y - mean_y[j];
      cov[j] += dx * dy;
      var_x[j] += dx * dx;
      var_y[j] += dy * dy;
    }
  }
  // Columns beyond the table's width have no values anywhere.
  std::vector<double> r(columns, 0.0);
  for (std::size_t j = 0; j < w; ++j) {
    if (n[j] < 2 || !varies_x[j] || !varies_y[j] || var_x[j] == 0.0 || var_y[j] == 0.0) continue;
    r[j] = cov[j] / (std::sqrt(var_x[j]) * std::sqrt(var_y[j]));
  }
  return r;
}

}  // namespace

Correlations correlate(const BuildingTable& buildings,
                       const std::vector<std::string>& value_columns,
                       const std::vector<std::uint64_t>& ratings) {
  const std::vector<double> coefficients =
      pearson_with_ratings(buildings, ratings, value_columns.size());
  Correlations correlations;
  correlations.reserve(value_columns.size());
  for (std::size_t j = 0; j < value_columns.size(); ++j)
    correlations.emplace_back(value_columns[j], coefficients[j]);
  // NaN (only from overflowing sums) sorts after every number so the order stays defined.
  std::stable_sort(correlations.begin(), correlations.end(), [](const auto& a, const auto& b) {
    if (std::isnan(a.second)) return false;
    if (std::isnan(b.second)) return true;
    return a.second < b.second;
  });
  return correlations;
}

}  // namespace tuq
