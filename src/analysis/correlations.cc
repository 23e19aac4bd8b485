#include "analysis/correlations.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "analysis/row_folds.h"

namespace tuq {
namespace {

// 2^1023 is the largest power of two a double holds: enough to lift even the smallest
// subnormal value to 2^-51.
constexpr int kLargestScaleExponent = 1023;

// Pearson coefficient of every value column with the ratings, over the rows that have a value
// in the column. All columns are accumulated in the same pass over the rows, since each row's
// slots are contiguous; every column still sums its own rows in row order.
std::vector<double> pearson_with_ratings(const BuildingTable& buildings,
                                         const std::vector<std::uint64_t>& all_ratings,
                                         std::size_t columns, const RowShare& share) {
  const std::uint64_t* ratings = all_ratings.data() + share.first;
  const std::size_t w = std::min(columns, buildings.width());
  std::vector<std::size_t> n(w, 0);
  std::vector<double> sum_x(w, 0.0), sum_y(w, 0.0);
  // A side whose values are all equal has no spread; its rounded mean could still leave tiny
  // deviations, so that is decided by comparing the values themselves.
  std::vector<double> first_x(w), first_y(w), largest_x(w, 0.0);
  std::vector<char> varies_x(w, 0), varies_y(w, 0);
  fold_rows_in_order(
      share, "correlation sums",
      [&] {
        // Through plain pointers and copies: the vectors and the width are seen outside the
        // fold, so a store to a count or a flag would otherwise make the compiler load them
        // again at every cell.
        const std::size_t width = w;
        std::size_t* const count = n.data();
        double *const sx = sum_x.data(), *const sy = sum_y.data();
        double *const fx = first_x.data(), *const fy = first_y.data(),
                      *const big = largest_x.data();
        char *const vx = varies_x.data(), *const vy = varies_y.data();
        for (std::size_t b = 0; b < buildings.size(); ++b) {
          if (ratings[b] == 0) continue;  // not clustered
          const std::span<const double> row = buildings.values(b);
          const double y = static_cast<double>(ratings[b]);
          for (std::size_t j = 0; j < width; ++j) {
            if (is_missing(row[j])) continue;
            if (count[j] == 0) {
              fx[j] = row[j];
              fy[j] = y;
            } else {
              vx[j] |= row[j] != fx[j];
              vy[j] |= y != fy[j];
            }
            ++count[j];
            big[j] = std::max(big[j], std::fabs(row[j]));
            sx[j] += row[j];
            sy[j] += y;
          }
        }
      },
      n, sum_x, sum_y, first_x, first_y, largest_x, varies_x, varies_y);
  // The deviations are scaled by a power of two that brings the column's largest value near 1:
  // squares of values around 1e-162 would otherwise fall below the smallest normal double and
  // lose their digits (a coefficient beyond 1). Scaling by a power of two is exact and rounds
  // every later sum and product the same way, so the coefficient of ordinary data does not
  // change in any bit.
  std::vector<double> mean_x(w, 0.0), mean_y(w, 0.0), scale_x(w, 1.0);
  for (std::size_t j = 0; j < w; ++j) {
    if (n[j] < 2) continue;
    mean_x[j] = sum_x[j] / static_cast<double>(n[j]);
    mean_y[j] = sum_y[j] / static_cast<double>(n[j]);
    if (largest_x[j] > 0.0 && std::isfinite(largest_x[j]))
      scale_x[j] = std::ldexp(1.0, std::min(-std::ilogb(largest_x[j]), kLargestScaleExponent));
  }
  std::vector<double> cov(w, 0.0), var_x(w, 0.0), var_y(w, 0.0);
  fold_rows_in_order(
      share, "correlation products",
      [&] {
        const std::size_t width = w;
        const double *const mx = mean_x.data(), *const my = mean_y.data();
        const double* const scale = scale_x.data();
        double *const xy = cov.data(), *const xx = var_x.data(), *const yy = var_y.data();
        for (std::size_t b = 0; b < buildings.size(); ++b) {
          if (ratings[b] == 0) continue;  // not clustered
          const std::span<const double> row = buildings.values(b);
          const double y = static_cast<double>(ratings[b]);
          for (std::size_t j = 0; j < width; ++j) {
            if (is_missing(row[j])) continue;
            const double dx = (row[j] - mx[j]) * scale[j];
            const double dy = y - my[j];
            xy[j] += dx * dy;
            xx[j] += dx * dx;
            yy[j] += dy * dy;
          }
        }
      },
      cov, var_x, var_y);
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
                       const std::vector<std::uint64_t>& ratings, const RowShare& share) {
  const std::vector<double> coefficients =
      pearson_with_ratings(buildings, ratings, value_columns.size(), share);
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
