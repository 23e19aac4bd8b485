/*
 * Builds the standardised feature matrix from the selected value columns. prepare_features first
 * drops columns with hardly any spread, then totals derived from month columns, then columns that
 * nearly repeat another, and scales the rest to z-scores. The helpers exchange positions in the
 * raw matrix, not in value_columns, and gather rejected columns in one shared removal list. The
 * matrix reaches the analyzer only at the very end, so a failure leaves the analyzer as it was.
 */
#include "lib/feature_pruning.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "lib/huge_pages.h"
#include "lib/log.h"

namespace tuq {
namespace {

// Compared with a standard deviation when columns are chosen and scaled, but with a variance in
// pair_correlations, where it amounts to a standard deviation of 1e-5.
constexpr double kMinSpread = 1e-10;
constexpr std::size_t kMinCandidates = 2;
constexpr double kCorrelationLimit = 0.975;

bool contains(const std::vector<std::size_t>& list, std::size_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The annual total and the monthly average are sums of the month columns, so they only add
// collinearity when the input has month columns of the two-digit form.
bool has_month_prefixed_name(const std::vector<std::string>& names) {
  // Accepts names that start with 01- to 12-: "07-2023" gives 7 and passes, "13-2023" gives 13 and
  // does not, and "2023-07" has no dash in third place.
  for (const std::string& name : names) {
    if (name.size() < 3 || name[2] != '-') continue;
    const int month = (name[0] - '0') * 10 + (name[1] - '0');
    if (name[0] >= '0' && name[0] <= '1' && name[1] >= '0' && name[1] <= '9' && month >= 1 &&
        month <= 12)
      return true;
  }
  return false;
}

// Falls back to all columns when fewer than two vary: of three columns with one varying, all three
// are returned. prepare_features later fills the flat ones with zeros.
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
                  std::vector<std::size_t>& removal) {
  if (!has_month_prefixed_name(names)) return;
  for (std::size_t p = 0; p < names.size(); ++p) {
    if (names[p] != "annual_consumption" && names[p] != "avg_monthly_consumption") continue;
    // Only a column that is still a candidate is marked, and only once, so the size of removal is
    // the number of columns really dropped.
    if (!contains(candidates, p) || contains(removal, p)) continue;
    removal.push_back(p);
    log::info("Removing derived feature '{}' (linear combination of month columns)", names[p]);
  }
}

// Pearson coefficients of every candidate pair from running sums over the rows, in one pass.
// Returns NaN for a pair that is not correlated (too few rows or too little spread).
std::vector<double> pair_correlations(const RawFeatures& raw,
                                      const std::vector<std::size_t>& candidates) {
  // sum_xy and the result are c by c tables stored row after row, with only the cells where b is
  // above a filled in. Memory therefore grows with the square of the candidates, not with the
  // rows.
  const std::size_t c = candidates.size();
  std::vector<double> sum(c, 0.0), sum_sq(c, 0.0), sum_xy(c * c, 0.0), x(c);
  for (std::size_t r = 0; r < raw.rows(); ++r) {
    for (std::size_t a = 0; a < c; ++a) x[a] = raw(r, candidates[a]);
    for (std::size_t a = 0; a < c; ++a) {
      sum[a] += x[a];
      sum_sq[a] += x[a] * x[a];
      double* row_xy = &sum_xy[a * c];
      for (std::size_t b = a + 1; b < c; ++b) row_xy[b] += x[a] * x[b];
    }
  }
  std::vector<double> coefficient(c * c, std::nan(""));
  const double n = static_cast<double>(raw.rows());
  if (raw.rows() < 2) return coefficient;
  for (std::size_t a = 0; a < c; ++a) {
    for (std::size_t b = a + 1; b < c; ++b) {
      const double mean_x = sum[a] / n, mean_y = sum[b] / n;
      // Mean of the squares minus square of the mean: for 1 and 3 that is 5 - 4 = 1. Rounding can
      // push it slightly below zero for a nearly flat column, which the test below catches before
      // the square root.
      const double var_x = sum_sq[a] / n - mean_x * mean_x;
      const double var_y = sum_sq[b] / n - mean_y * mean_y;
      // Written as a negation so that a NaN variance is skipped as well.
      if (!(var_x > kMinSpread && var_y > kMinSpread)) continue;
      coefficient[a * c + b] =
          (sum_xy[a * c + b] / n - mean_x * mean_y) / (std::sqrt(var_x) * std::sqrt(var_y));
    }
  }
  return coefficient;
}

// Goes through the pairs in column order and marks the later column of a strongly correlated pair,
// so position decides which one goes, not spread. The sign does not matter: -0.98 counts like
// 0.98.
void mark_redundant(const RawFeatures& raw, const std::vector<std::string>& names,
                    const std::vector<std::size_t>& candidates, std::vector<std::size_t>& removal) {
  const std::size_t c = candidates.size();
  const std::vector<double> coefficient = pair_correlations(raw, candidates);
  for (std::size_t a = 0; a < c; ++a) {
    for (std::size_t b = a + 1; b < c; ++b) {
      const double r = coefficient[a * c + b];
      const std::size_t i = candidates[a], j = candidates[b];
      // The lookup in removal keeps a column from being listed twice when it correlates with
      // several others.
      if (std::isnan(r) || !(std::abs(r) > kCorrelationLimit) || contains(removal, j)) continue;
      removal.push_back(j);
      log::info("Removing redundant feature '{}' (correlation: {:.4f} with feature at index {})",
                names[j], r, i);
    }
  }
}

}  // namespace

Status prepare_features(ClusterAnalyzer& analyzer) {
  if (analyzer.buildings.empty()) return fail("No building data provided");

  const std::vector<std::size_t> selected = analyzer.selected_feature_columns();
  std::vector<std::string> names;
  names.reserve(selected.size());
  // A slot without a column name still gets an entry, so that names[j] keeps describing raw column
  // j.
  for (std::size_t slot : selected)
    names.push_back(slot < analyzer.value_columns.size() ? analyzer.value_columns[slot]
                                                         : std::string());

  const RawFeatures raw(analyzer.buildings, selected);
  const ColumnStatistics stats = column_statistics(raw);

  const std::vector<std::size_t> candidates = select_by_variance(stats);
  std::vector<std::size_t> removal;
  // Derived totals are marked first, so mark_redundant passes over them and they are logged with
  // their real reason.
  mark_derived(names, candidates, removal);
  mark_redundant(raw, names, candidates, removal);

  std::vector<std::size_t> kept;
  for (std::size_t j : candidates)
    if (!contains(removal, j)) kept.push_back(j);
  if (!removal.empty())
    log::info("Removed {} redundant feature(s) to prevent PCA singular matrix issues",
              removal.size());

  const std::size_t rows = raw.rows(), k = kept.size();
  // Eigen leaves a matrix of this size uninitialised; the loops below write every cell.
  FeatureMatrix standardised(rows, k);
  advise_huge_pages(standardised.data(), sizeof(double) * rows * k);
  std::vector<double> row(raw.cols());
  for (std::size_t r = 0; r < rows; ++r) {
    raw.read_row(r, row.data());
    // c counts the columns of the output and col those of the raw row, as dropped columns shift
    // the rest to the left.
    for (std::size_t c = 0; c < k; ++c) {
      const std::size_t col = kept[c];
      double z = 0.0;
      // A flat column, present only through the fallback, stays at 0 instead of being divided by
      // almost nothing. Otherwise a value of 30 with mean 20 and deviation 5 becomes 2.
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
  analyzer.features = std::move(standardised);
  return {};
}

}  // namespace tuq
