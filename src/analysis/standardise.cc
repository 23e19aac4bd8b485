#include "analysis/standardise.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/huge_pages.h"
#include "core/log.h"
#include "io/month_columns.h"

namespace tuq {
namespace {

constexpr double kMinSpread = 1e-10;
constexpr std::size_t kMinCandidates = 2;
constexpr double kCorrelationLimit = 0.975;

bool contains(const std::vector<std::size_t>& list, std::size_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The annual total and the monthly average are sums of the month columns, so they only add
// collinearity when the input has month columns of the two-digit form.
bool has_month_prefixed_name(const std::vector<std::string>& names) {
  return std::ranges::any_of(
      names, [](const std::string& name) { return is_two_digit_month_column(name); });
}

std::vector<std::size_t> select_by_variance(const ColumnStatistics& stats) {
  std::vector<std::size_t> candidates;
  for (std::size_t j = 0; j < stats.std_dev.size(); ++j)
    if (stats.std_dev[j] > kMinSpread) candidates.push_back(j);
  if (candidates.size() < kMinCandidates) {
    log::warn("Too few features with variance, using all features");
    candidates.resize(stats.std_dev.size());
    for (std::size_t j = 0; j < candidates.size(); ++j) candidates[j] = j;
  }
  return candidates;
}

void mark_derived(const std::vector<std::string>& names, const std::vector<std::size_t>& candidates,
                  std::vector<std::size_t>& removal, std::vector<std::string>& reasons) {
  if (!has_month_prefixed_name(names)) return;
  for (std::size_t p = 0; p < names.size(); ++p) {
    if (names[p] != "annual_consumption" && names[p] != "avg_monthly_consumption") continue;
    if (!contains(candidates, p) || contains(removal, p)) continue;
    removal.push_back(p);
    reasons.emplace_back("derived from the month columns");
    log::info("Removing derived feature '{}' (linear combination of month columns)", names[p]);
  }
}

// Pearson coefficients of every candidate pair, from centred sums: the means first, then the
// sums of products of deviations. The one-pass form (sums of squares less the squared mean)
// cancels catastrophically when the spread is small next to the values, giving coefficients
// outside [-1, 1] for constant or large-valued columns and pruning independent ones.
// Returns NaN for a pair that is not correlated (too few rows or too little spread).
std::vector<double> pair_correlations(const RawFeatures& raw,
                                      const std::vector<std::size_t>& candidates) {
  const std::size_t c = candidates.size();
  std::vector<double> coefficient(c * c, std::nan(""));
  if (raw.rows() < 2) return coefficient;
  const double n = static_cast<double>(raw.rows());
  std::vector<double> mean(c, 0.0), sum_sq(c, 0.0), sum_xy(c * c, 0.0), x(c);
  for (std::size_t r = 0; r < raw.rows(); ++r)
    for (std::size_t a = 0; a < c; ++a) mean[a] += raw(r, candidates[a]);
  for (std::size_t a = 0; a < c; ++a) mean[a] /= n;
  for (std::size_t r = 0; r < raw.rows(); ++r) {
    for (std::size_t a = 0; a < c; ++a) x[a] = raw(r, candidates[a]) - mean[a];
    for (std::size_t a = 0; a < c; ++a) {
      sum_sq[a] += x[a] * x[a];
      double* row_xy = &sum_xy[a * c];
      for (std::size_t b = a + 1; b < c; ++b) row_xy[b] += x[a] * x[b];
    }
  }
  for (std::size_t a = 0; a < c; ++a) {
    for (std::size_t b = a + 1; b < c; ++b) {
      const double var_x = sum_sq[a] / n, var_y = sum_sq[b] / n;
      if (!(var_x > kMinSpread && var_y > kMinSpread)) continue;
      coefficient[a * c + b] = (sum_xy[a * c + b] / n) / (std::sqrt(var_x) * std::sqrt(var_y));
    }
  }
  return coefficient;
}

void mark_redundant(const RawFeatures& raw, const std::vector<std::string>& names,
                    const std::vector<std::size_t>& candidates, std::vector<std::size_t>& removal,
                    std::vector<std::string>& reasons) {
  const std::size_t c = candidates.size();
  const std::vector<double> coefficient = pair_correlations(raw, candidates);
  for (std::size_t a = 0; a < c; ++a) {
    for (std::size_t b = a + 1; b < c; ++b) {
      const double r = coefficient[a * c + b];
      const std::size_t i = candidates[a], j = candidates[b];
      if (std::isnan(r) || !(std::abs(r) > kCorrelationLimit) || contains(removal, j)) continue;
      removal.push_back(j);
      reasons.push_back(fmt::format("correlation {:.4f} with '{}'", r, names[i]));
      log::info("Removing redundant feature '{}' (correlation: {:.4f} with feature at index {})",
                names[j], r, i);
    }
  }
}

}  // namespace

Result<Features> standardise(const BuildingTable& buildings,
                             const std::vector<std::string>& value_columns,
                             const std::vector<std::size_t>& columns) {
  if (buildings.empty()) return fail("No building data provided");

  std::vector<std::string> names;
  names.reserve(columns.size());
  for (std::size_t slot : columns)
    names.push_back(slot < value_columns.size() ? value_columns[slot] : std::string());

  const RawFeatures raw(buildings, columns);
  const ColumnStatistics stats = column_statistics(raw);

  const std::vector<std::size_t> candidates = select_by_variance(stats);
  std::vector<std::size_t> removal;
  std::vector<std::string> reasons;  // parallel to removal
  mark_derived(names, candidates, removal, reasons);
  mark_redundant(raw, names, candidates, removal, reasons);

  std::vector<std::size_t> kept;
  for (std::size_t j : candidates)
    if (!contains(removal, j)) kept.push_back(j);
  if (!removal.empty())
    log::info("Removed {} redundant feature(s) to prevent PCA singular matrix issues",
              removal.size());

  const std::size_t rows = raw.rows(), k = kept.size();
  FeatureMatrix standardised(rows, k);
  advise_huge_pages(standardised.data(), sizeof(double) * rows * k);
  std::vector<double> row(raw.cols());
  for (std::size_t r = 0; r < rows; ++r) {
    raw.read_row(r, row.data());
    for (std::size_t c = 0; c < k; ++c) {
      const std::size_t col = kept[c];
      double z = 0.0;
      if (stats.std_dev[col] > kMinSpread) {
        z = (row[col] - stats.mean[col]) / stats.std_dev[col];
        if (!std::isfinite(z)) z = 0.0;
      }
      standardised(r, c) = z;
    }
  }

  if (!standardised.allFinite()) {
    log::error("NaN or infinite value detected in features matrix after standardization");
    return fail("Invalid values (NaN or infinite) in features matrix");
  }
  log::info("Features after standardization: {} features with valid variance out of {}", k,
            raw.cols());

  Features features{std::move(standardised), {}, {}};
  for (std::size_t j : kept) features.kept.push_back(columns[j]);
  for (std::size_t j = 0; j < raw.cols(); ++j)
    if (!contains(candidates, j)) features.removed.push_back({columns[j], "no variance"});
  for (std::size_t r = 0; r < removal.size(); ++r)
    features.removed.push_back({columns[removal[r]], std::move(reasons[r])});
  return features;
}

}  // namespace tuq
