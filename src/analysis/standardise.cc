#include "analysis/standardise.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "analysis/row_folds.h"
#include "core/log.h"
#include "io/month_columns.h"

namespace tuq {
namespace {

constexpr std::size_t kMinCandidates = 2;
constexpr double kCorrelationLimit = 0.975;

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

void mark_derived(const std::vector<std::string>& names, const std::vector<char>& candidate,
                  std::vector<char>& removed, std::vector<std::size_t>& removal,
                  std::vector<std::string>& reasons) {
  if (!has_month_prefixed_name(names)) return;
  for (std::size_t p = 0; p < names.size(); ++p) {
    if (names[p] != "annual_consumption" && names[p] != "avg_monthly_consumption") continue;
    if (!candidate[p] || removed[p]) continue;
    removed[p] = 1;
    removal.push_back(p);
    reasons.emplace_back("derived from the month columns");
    log::info("Removing derived feature '{}' (linear combination of month columns)", names[p]);
  }
}

// The candidate columns centred on their means, packed for the pair products: panels of
// kPanel columns, each panel row-major (rows x kPanel), for a window of consecutive rows at a
// time. The products of one column with a panel's columns then vectorise across the panel,
// while each pair still adds its own products one row after another, window after window.
//
// The sums are centred (the means first, then the sums of products of deviations): the
// one-pass form (sums of squares less the squared mean) cancels catastrophically when the
// spread is small next to the values, giving coefficients outside [-1, 1] for constant or
// large-valued columns and pruning independent ones.
class CentredColumns {
 public:
  static constexpr std::size_t kPanel = 8;

  // Room for windows of up to `window` rows.
  CentredColumns(const RawFeatures& raw, const std::vector<std::size_t>& candidates,
                 std::size_t window)
      : raw_(raw),
        candidates_(candidates),
        panels_((candidates.size() + kPanel - 1) / kPanel),
        window_(window),
        values_(panels_ * kPanel * window, 0.0),
        mean_(candidates.size(), 0.0),
        sum_sq_(candidates.size(), 0.0) {
    const std::size_t c = candidates.size();
    fold_rows_in_order(
        raw.share(), "pair means",
        [&] {
          for (std::size_t r = 0; r < raw.rows(); ++r)
            for (std::size_t a = 0; a < c; ++a) mean_[a] += raw(r, candidates[a]);
        },
        mean_);
    for (std::size_t a = 0; a < c; ++a) mean_[a] /= static_cast<double>(raw.total_rows());
  }

  // Loads rows [first, first + count), count <= the window; the windows must be loaded in row
  // order, each once, for sum_sq to be complete and in row order.
  void load(std::size_t first, std::size_t count) {
    const std::size_t c = candidates_.size();
    rows_ = count;
    for (std::size_t r = 0; r < count; ++r) {
      for (std::size_t a = 0; a < c; ++a) {
        const double x = raw_(first + r, candidates_[a]) - mean_[a];
        sum_sq_[a] += x * x;
        values_[(a / kPanel * window_ + r) * kPanel + a % kPanel] = x;
      }
    }
  }

  std::size_t rows() const { return rows_; }  // of the loaded window
  std::size_t panels() const { return panels_; }
  double sum_sq(std::size_t a) const { return sum_sq_[a]; }
  // What a fold over rows divided among processes carries on.
  std::vector<double>& sums_of_squares() { return sum_sq_; }
  // Panel p of the window: rows() x kPanel deviations, row-major.
  const double* panel(std::size_t p) const { return values_.data() + p * kPanel * window_; }

 private:
  const RawFeatures& raw_;
  const std::vector<std::size_t>& candidates_;
  std::size_t panels_;
  std::size_t window_;
  std::size_t rows_ = 0;
  std::vector<double> values_;
  std::vector<double> mean_;
  std::vector<double> sum_sq_;
};

// Columns whose pair sums are computed together: their products stay in a buffer of
// kBlockColumns rows of one sum per column, and their deviations in cache while every panel
// passes by.
constexpr std::size_t kBlockColumns = 32;
// Rows per pass, so that a panel's rows stay in the first-level cache across the block.
constexpr std::size_t kRowChunk = 256;
// Rows of deviations held at a time, and the most memory every pair's sums may take for that.
constexpr std::size_t kWindowRows = std::size_t{1} << 16;
constexpr std::size_t kAllPairSumsBytes = std::size_t{64} << 20;

// sums[i * stride + b]: adds to it the products of the deviations of column first + i
// (i < count) and column b over the loaded window's rows, for b in the panels from first_panel
// on, after setting it to zero when `start`. The panels are shared between the threads; each
// sum is taken by one thread, adding the products in row order, so the bits do not depend on
// the thread count. Nothing here allocates: an exception cannot leave a parallel region.
void pair_sums(const CentredColumns& x, std::size_t first, std::size_t count,
               std::size_t first_panel, double* sums, std::size_t stride, bool start) {
  constexpr std::size_t kPanel = CentredColumns::kPanel;
  const std::size_t rows = x.rows();
  const auto panels = static_cast<std::ptrdiff_t>(x.panels());
#pragma omp parallel for schedule(dynamic, 1)
  for (auto q = static_cast<std::ptrdiff_t>(first_panel); q < panels; ++q) {
    const double* column_b = x.panel(static_cast<std::size_t>(q));
    if (start)
      for (std::size_t i = 0; i < count; ++i)
        std::fill_n(sums + i * stride + static_cast<std::size_t>(q) * kPanel, kPanel, 0.0);
    for (std::size_t begin = 0; begin < rows; begin += kRowChunk) {
      const std::size_t end = std::min(rows, begin + kRowChunk);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t a = first + i;
        const double* column_a = x.panel(a / kPanel) + a % kPanel;
        double* out = sums + i * stride + static_cast<std::size_t>(q) * kPanel;
        double s[kPanel];
        std::copy_n(out, kPanel, s);
        for (std::size_t r = begin; r < end; ++r) {
          const double xa = column_a[r * kPanel];
          for (std::size_t k = 0; k < kPanel; ++k) s[k] += xa * column_b[r * kPanel + k];
        }
        std::copy_n(s, kPanel, out);
      }
    }
  }
}

// Walks the candidate pairs (a, b), a < b, in order and removes column b when its Pearson
// coefficient with column a exceeds the limit, unless it is already removed. A pair is not
// correlated with fewer than two rows or too little spread on either side. The coefficients
// are computed a block of columns a at a time (in parallel) and then walked serially, so the
// removals and the log follow the pair order, and memory stays linear in the columns.
void mark_redundant(const RawFeatures& raw, const std::vector<std::string>& names,
                    const std::vector<std::size_t>& candidates, std::vector<char>& removed,
                    std::vector<std::size_t>& removal, std::vector<std::string>& reasons) {
  constexpr std::size_t kPanel = CentredColumns::kPanel;
  const std::size_t c = candidates.size();
  const std::size_t rows = raw.rows();  // held by this process
  const std::size_t total = raw.total_rows();
  if (total < 2 || c < 2) return;
  const std::size_t stride = (c + kPanel - 1) / kPanel * kPanel;
  const std::size_t blocks = (c + kBlockColumns - 1) / kBlockColumns;
  // With few columns, every pair's sum is kept and the rows pass by in windows, so that the
  // deviations never take the rows x columns a full copy would (two gigabytes for ten million
  // buildings of a few dozen columns); with many, the whole copy is made and the pairs are
  // summed a block of columns at a time.
  // Rows divided among processes pass on every pair's sums: the loader divides only tables
  // whose columns keep them within that bound.
  const bool windowed =
      raw.share().divided || blocks * kBlockColumns * stride * sizeof(double) <= kAllPairSumsBytes;
  const std::size_t window = windowed ? std::min(rows, kWindowRows) : rows;
  CentredColumns x(raw, candidates, window);
  std::vector<double> sums((windowed ? blocks : 1) * kBlockColumns * stride);
  const auto block_sums = [&](std::size_t first) {
    return sums.data() + (windowed ? first / kBlockColumns * kBlockColumns * stride : 0);
  };
  if (windowed) {
    fold_rows_in_order(
        raw.share(), "pair sums",
        [&] {
          for (std::size_t begin = 0; begin < rows; begin += window) {
            x.load(begin, std::min(window, rows - begin));
            for (std::size_t first = 0; first < c; first += kBlockColumns)
              pair_sums(x, first, std::min(kBlockColumns, c - first), (first + 1) / kPanel,
                        block_sums(first), stride, raw.share().first + begin == 0);
          }
        },
        x.sums_of_squares(), sums);
  } else {
    x.load(0, rows);
  }
  const double n = static_cast<double>(total);
  std::vector<double> spread(c);
  std::vector<char> varies(c);
  for (std::size_t a = 0; a < c; ++a) {
    const double variance = x.sum_sq(a) / n;
    varies[a] = variance > kMinSpread;
    spread[a] = std::sqrt(variance);
  }
  for (std::size_t first = 0; first < c; first += kBlockColumns) {
    const std::size_t count = std::min(kBlockColumns, c - first);
    if (!windowed)
      pair_sums(x, first, count, (first + 1) / kPanel, block_sums(first), stride, true);
    for (std::size_t a = first; a < first + count; ++a) {
      if (!varies[a]) continue;
      const double* sum_xy = block_sums(first) + (a - first) * stride;
      for (std::size_t b = a + 1; b < c; ++b) {
        const std::size_t i = candidates[a], j = candidates[b];
        if (!varies[b] || removed[j]) continue;
        const double r = (sum_xy[b] / n) / (spread[a] * spread[b]);
        if (std::isnan(r) || !(std::abs(r) > kCorrelationLimit)) continue;
        removed[j] = 1;
        removal.push_back(j);
        reasons.push_back(fmt::format("correlation {:.4f} with '{}'", r, names[i]));
        log::info("Removing redundant feature '{}' (correlation: {:.4f} with feature at index {})",
                  names[j], r, i);
      }
    }
  }
}

}  // namespace

FeatureRows standardised_rows(const BuildingTable& buildings, std::vector<std::size_t> columns,
                              std::vector<Scaling> scaling, const RowShare& share) {
  const std::size_t cols = columns.size();
  return FeatureRows(
      buildings.size(), cols,
      [&buildings, columns = std::move(columns), scaling = std::move(scaling)](
          std::size_t begin, std::size_t count, double* out) {
        const std::size_t k = columns.size(), width = buildings.width();
        for (std::size_t r = 0; r < count; ++r) {
          for (std::size_t c = 0; c < k; ++c) {
            const Scaling& s = scaling[c];
            const double cell =
                columns[c] < width ? buildings.value(begin + r, columns[c]) : kMissing;
            const double value = is_missing(cell) ? s.fill : cell;
            double z = 0.0;
            if (s.spread > kMinSpread) {
              z = (value - s.mean) / s.spread;
              if (!std::isfinite(z)) z = 0.0;
            }
            out[r * k + c] = z;
          }
        }
      },
      share);
}

Result<FeatureMatrix> apply_scaling(const BuildingTable& buildings,
                                    const std::vector<std::size_t>& columns,
                                    const std::vector<Scaling>& scaling) {
  FeatureMatrix standardised = standardised_rows(buildings, columns, scaling).materialise();
  if (!standardised.allFinite()) {
    log::error("NaN or infinite value detected in features matrix after standardization");
    return fail("Invalid values (NaN or infinite) in features matrix");
  }
  return standardised;
}

Result<Features> standardise(const BuildingTable& buildings,
                             const std::vector<std::string>& value_columns,
                             const std::vector<std::size_t>& columns, const RowShare& share) {
  if (share.total_rows(buildings.size()) == 0) return fail("No building data provided");

  std::vector<std::string> names;
  names.reserve(columns.size());
  for (std::size_t slot : columns)
    names.push_back(slot < value_columns.size() ? value_columns[slot] : std::string());

  const RawFeatures raw(buildings, columns, share);
  const ColumnStatistics stats = column_statistics(raw);

  const std::vector<std::size_t> candidates = select_by_variance(stats);
  if (candidates.size() > kMaxPairwiseColumns)
    return fail(fmt::format("Too many feature columns ({}): at most {} can be compared pairwise",
                            candidates.size(), kMaxPairwiseColumns));
  std::vector<char> candidate(raw.cols(), 0), removed(raw.cols(), 0);
  for (std::size_t j : candidates) candidate[j] = 1;
  std::vector<std::size_t> removal;
  std::vector<std::string> reasons;  // parallel to removal
  mark_derived(names, candidate, removed, removal, reasons);
  mark_redundant(raw, names, candidates, removed, removal, reasons);

  std::vector<std::size_t> kept;
  for (std::size_t j : candidates)
    if (!removed[j]) kept.push_back(j);
  if (!removal.empty())
    log::info("Removed {} redundant feature(s) to prevent PCA singular matrix issues",
              removal.size());

  std::vector<Scaling> scaling;
  std::vector<std::size_t> kept_slots;
  for (std::size_t j : kept) {
    scaling.push_back({raw.fill(j), stats.mean[j], stats.std_dev[j]});
    kept_slots.push_back(columns[j]);
  }
  log::info("Features after standardization: {} features with valid variance out of {}",
            kept.size(), raw.cols());

  Features features{std::move(kept_slots), std::move(scaling), {}};
  for (std::size_t j = 0; j < raw.cols(); ++j)
    if (!candidate[j]) features.removed.push_back({columns[j], "no variance"});
  for (std::size_t r = 0; r < removal.size(); ++r)
    features.removed.push_back({columns[removal[r]], std::move(reasons[r])});
  return features;
}

}  // namespace tuq
