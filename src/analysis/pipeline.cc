#include "analysis/pipeline.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "analysis/building_figures.h"
#include "analysis/cluster_indices.h"
#include "analysis/clustering.h"
#include "analysis/correlations.h"
#include "analysis/kmeans.h"
#include "analysis/month_coverage.h"
#include "analysis/pca.h"
#include "analysis/ratings.h"
#include "analysis/row_folds.h"
#include "analysis/row_sample.h"
#include "analysis/shape_features.h"
#include "analysis/shape_profile.h"
#include "analysis/silhouette.h"
#include "analysis/standardise.h"
#include "core/log.h"
#include "core/number_text.h"
#include "core/process_group.h"
#include "io/building_loader.h"
#include "io/cell_warnings.h"
#include "io/column_lookup.h"
#include "io/hour_columns.h"
#include "io/month_columns.h"

namespace tuq {
namespace {

// Rows of the loaded table that are clustered, in order: every row (the size profile; a count
// then, not ten million indices) or the rows listed.
class ClusteredRows {
 public:
  static ClusteredRows all(std::size_t rows) { return ClusteredRows(rows, {}); }
  static ClusteredRows listed(std::vector<std::size_t> rows) {
    const std::size_t count = rows.size();
    return ClusteredRows(count, std::move(rows));
  }
  ClusteredRows() = default;

  std::size_t size() const { return count_; }
  bool every_row() const { return listed_.empty(); }
  // The loaded row of clustered row p.
  std::size_t operator[](std::size_t p) const { return listed_.empty() ? p : listed_[p]; }

 private:
  ClusteredRows(std::size_t count, std::vector<std::size_t> listed)
      : count_(count), listed_(std::move(listed)) {}
  std::size_t count_ = 0;
  std::vector<std::size_t> listed_;  // empty: every row
};

// The state of one run once its features are reduced: what the clusterings start from.
struct Prepared {
  LoadedBuildings loaded;
  ClusteredRows clustered_rows;
  Features features;  // kept and removed columns; the matrix has moved into `reduced`
  Reduced reduced;
  std::optional<std::size_t> sort_column;
  // Daily and typical-days profiles: the value columns each building's hours are divided by
  // the mean of.
  std::vector<std::size_t> shape_hours;
  Distance distance = Distance::Chebyshev;
};

// The shapes of the buildings for a shape or daily profile (a daily one over `hours`); the
// buildings without one are left out with a WARN, and a run where none has one fails.
Result<ShapeProfiles> profiles_of(const BuildingTable& buildings, Profile profile,
                                  std::span<const std::size_t> hours) {
  const bool daily = of_hours(profile);
  ShapeProfiles shapes = daily ? daily_profiles(buildings, hours) : shape_profiles(buildings);
  const char* period = daily ? "hour" : "month";
  if (shapes.table.empty())
    return fail(fmt::format("No building has {} values with a positive mean", period));
  if (const std::size_t skipped = buildings.size() - shapes.table.size(); skipped > 0)
    log::warn(
        "{} building(s) without {} values or with a mean {} of 0 are left out of the "
        "clustering (rated 0)",
        skipped, period, period);
  return shapes;
}

// A kept feature whose cells are often the column mean places those buildings by the mean:
// said once the kept features are known, over the rows actually clustered.
constexpr double kFilledShareWarning = 0.05;

void warn_about_filled(const BuildingTable& table, const std::vector<std::string>& names,
                       const std::vector<std::size_t>& kept, const RowShare& rows_held = {}) {
  const std::size_t rows = rows_held.total_rows(table.size());
  if (rows == 0 || kept.empty()) return;
  std::vector<std::uint64_t> filled(kept.size(), 0);
  std::uint64_t wholly_filled = 0;  // rows with no reading in any kept feature
  fold_rows_in_order(
      rows_held, "filled cells",
      [&] {
        for (std::size_t r = 0; r < table.size(); ++r) {
          std::size_t missing = 0;
          for (std::size_t c = 0; c < kept.size(); ++c) {
            if (kept[c] < table.width() && !is_missing(table.value(r, kept[c]))) continue;
            ++filled[c];
            ++missing;
          }
          if (missing == kept.size()) ++wholly_filled;
        }
      },
      filled, wholly_filled);
  for (std::size_t c = 0; c < kept.size(); ++c) {
    const double share = static_cast<double>(filled[c]) / static_cast<double>(rows);
    if (share < kFilledShareWarning) continue;
    log::warn(
        "Feature '{}' holds the column mean, not a reading, for {} of {} clustered buildings "
        "({:.1f} %): {} building(s) are placed by the filled value ({} with no reading in any "
        "kept feature)",
        names[kept[c]], filled[c], rows, 100.0 * share, filled[c], wholly_filled);
  }
}

// The first value beyond kMaxMagnitude, in row order, refused with its column and building.
// Rows divided among processes are in rank order: the lowest failing process's is the first.
Status check_magnitudes(const LoadedBuildings& loaded) {
  const BuildingTable& buildings = loaded.buildings;
  const auto first_too_large = [&]() -> Status {
    for (std::size_t r = 0; r < buildings.size(); ++r) {
      const std::span<const double> values = buildings.values(r);
      for (std::size_t j = 0; j < values.size(); ++j) {
        if (!(std::abs(values[j]) > kMaxMagnitude)) continue;  // NaN is a missing cell
        return fail(fmt::format("Column '{}' holds a value too large to analyse: {} (building {})",
                                loaded.value_columns[j], values[j], buildings.building_id(r)));
      }
    }
    return {};
  };
  if (!loaded.share.divided) return first_too_large();
  return group::agree(first_too_large(), "value magnitudes");
}

// The first placed building, in row order, with a coordinate in the model's space beyond
// kMaxMagnitude: a reading far outside what the model was made from, or a shape taken over a
// mean near 0. Its distances would overflow into infinities, so it is refused by name.
Status check_coordinates(const Prepared& run, const FeatureMatrix& matrix) {
  for (Eigen::Index p = 0; p < matrix.rows(); ++p) {
    for (Eigen::Index c = 0; c < matrix.cols(); ++c) {
      if (std::abs(matrix(p, c)) <= kMaxMagnitude) continue;
      return fail(fmt::format(
          "Building {} lies too far from the model's clusters to place: its coordinate {} is {} "
          "(at most {} is placed)",
          run.loaded.buildings.building_id(run.clustered_rows[static_cast<std::size_t>(p)]), c + 1,
          matrix(p, c), kMaxMagnitude));
    }
  }
  return {};
}

// The rows of `buildings` with readings in at least `min_months` months, or nullopt when every
// row has; fails when the table has no month columns or no row has enough.
Result<std::optional<std::vector<std::size_t>>> rows_with_months(const BuildingTable& buildings,
                                                                 std::uint64_t min_months) {
  const std::vector<int> month_of_slot = buildings.month_of_slot();
  if (std::ranges::none_of(month_of_slot, [](int month) { return month != 0; }))
    return fail(
        "--min-months counts the months with readings, and the input has no month columns "
        "(headers like 01-2024)");
  std::vector<std::size_t> rows;
  for (std::size_t r = 0; r < buildings.size(); ++r)
    if (static_cast<std::uint64_t>(month_coverage(buildings.monthly(r)).months) >= min_months)
      rows.push_back(r);
  if (rows.empty())
    return fail(
        fmt::format("No building has readings in {} or more months (--min-months)", min_months));
  if (rows.size() == buildings.size()) return std::optional<std::vector<std::size_t>>();
  log::warn(
      "{} building(s) with readings in fewer than {} months are left out of the clustering "
      "(rated 0)",
      buildings.size() - rows.size(), min_months);
  return std::optional<std::vector<std::size_t>>(std::move(rows));
}

// A copy of `buildings` holding only `rows`, in their order.
BuildingTable rows_of(const BuildingTable& buildings, std::span<const std::size_t> rows) {
  BuildingTable kept(buildings.month_of_slot());
  kept.reserve(rows.size());
  for (const std::size_t r : rows) {
    const std::span<const double> values = buildings.values(r);
    std::ranges::copy(values, kept.open_row().begin());
    kept.commit_row(buildings.building_id(r));
  }
  return kept;
}

// Monthly shapes show a month far below a building's others as it is, and a gap in the
// readings looks like a season: said once, with the first buildings it concerns.
void warn_about_low_months(const BuildingTable& buildings, std::span<const std::size_t> rows) {
  constexpr std::size_t kNamed = 5;
  std::size_t count = 0;
  std::string named;
  for (const std::size_t r : rows) {
    const MonthCoverage coverage = month_coverage(buildings.monthly(r));
    if (!coverage.low_month) continue;
    if (++count <= kNamed)
      named += fmt::format("{}'{}' ({} at {:.0f} %)", named.empty() ? "" : ", ",
                           buildings.building_id(r), month_name(*coverage.low_month),
                           100.0 * *coverage.low_share);
  }
  if (count == 0) return;
  log::warn(
      "{} building(s) have a month far below their others (under a quarter of their median "
      "month and of the months beside it), which may be missing readings and reads as part of "
      "their shape: {}{}",
      count, named, count > kNamed ? ", ..." : "");
}

// Without `reduce_features`, the standardised features are clustered as they are. With
// `min_months`, buildings with readings in fewer months are left out (rated 0).
Result<Prepared> prepare(LoadedBuildings loaded, Profile profile,
                         const std::optional<std::string>& columns,
                         const std::optional<std::string>& sort_by, bool reduce_features = true,
                         std::optional<std::uint64_t> min_months = std::nullopt) {
  if (auto checked = check_magnitudes(loaded); !checked)
    return std::unexpected(std::move(checked.error()));
  Prepared run{std::move(loaded), {}, {}, {}, std::nullopt, {}, distance_of(profile)};
  const BuildingTable& buildings = run.loaded.buildings;
  const std::vector<std::string>& value_columns = run.loaded.value_columns;

  // Names the user gave are checked against the header before any work.
  std::vector<std::size_t> selected(value_columns.size());
  std::iota(selected.begin(), selected.end(), std::size_t{0});
  if (columns) {
    auto found = select_value_columns(*columns, value_columns);
    if (!found) return std::unexpected(std::move(found.error()));
    selected = std::move(*found);
  }
  if (sort_by) {
    auto found = find_value_column(value_columns, *sort_by);
    if (!found) return std::unexpected(std::move(found.error()));
    run.sort_column = *found;
  }

  // The shapes the features are taken from, when not the buildings themselves; they live
  // until the reduction has read them.
  std::optional<ShapeProfiles> shapes;
  // Only the buildings themselves are divided among processes: a shape is a row's own.
  const RowShare& share = run.loaded.share;
  if (share.divided && profile != Profile::Size)
    return fail("Only the size profile reads rows divided among processes");
  if (share.divided && min_months)
    return fail("--min-months needs every row in one process: start it without mpirun");
  // The buildings with enough months, when some are left out: what the profiles are made of.
  std::optional<std::vector<std::size_t>> covered_rows;
  std::optional<BuildingTable> covered;
  if (min_months) {
    auto found = rows_with_months(buildings, *min_months);
    if (!found) return std::unexpected(std::move(found.error()));
    covered_rows = std::move(*found);
    if (covered_rows) covered = rows_of(buildings, *covered_rows);
  }
  const BuildingTable& candidates = covered ? *covered : buildings;
  if (profile == Profile::Size) {
    warn_about_cells(run.loaded, selected, covered_rows ? &*covered_rows : nullptr);
    run.clustered_rows =
        covered_rows ? ClusteredRows::listed(*covered_rows) : ClusteredRows::all(run.loaded.rows());
  } else if (of_hours(profile)) {
    warn_about_cells(run.loaded, selected, covered_rows ? &*covered_rows : nullptr);
    auto found = profiles_of(candidates, profile, selected);
    if (!found) return std::unexpected(std::move(found.error()));
    shapes = std::move(*found);
    run.shape_hours = selected;
  } else {
    // Totals, averages and peaks scale with the size: only the months describe a shape.
    std::erase_if(selected, [&](std::size_t j) { return !is_month_column(value_columns[j]); });
    warn_about_cells(run.loaded, selected, covered_rows ? &*covered_rows : nullptr);
    if (selected.empty())
      return fail(columns ? "No month columns among the columns given in --columns"
                          : "No month columns found (headers like 01-2024): --profile shape "
                            "needs them");
    auto found = profiles_of(candidates, Profile::Shape, {});
    if (!found) return std::unexpected(std::move(found.error()));
    shapes = std::move(*found);
    warn_about_low_months(candidates, shapes->source_row);
  }
  if (shapes) {
    // Rows of the covered table are rows of the loaded one through the covered rows.
    if (covered_rows)
      for (std::size_t& r : shapes->source_row) r = (*covered_rows)[r];
    run.clustered_rows = ClusteredRows::listed(std::move(shapes->source_row));
  }
  const BuildingTable& source = shapes ? shapes->table : candidates;
  if (shapes) {
    run.features = shape_features(source, selected);
  } else {
    auto features = standardise(source, value_columns, selected, share);
    if (!features) return std::unexpected(std::move(features.error()));
    run.features = std::move(*features);
  }
  warn_about_filled(source, value_columns, run.features.kept, share);
  if (!reduce_features) {
    auto standardised = apply_scaling(source, run.features.kept, run.features.scaling);
    if (!standardised) return std::unexpected(std::move(standardised.error()));
    run.reduced.matrix = std::move(*standardised);
    run.reduced.share = share;
    return run;
  }

  // Shapes are clustered as they are, with the Euclidean distance: the principal components
  // would only turn them (and, cut at 90 % of the variance, drop the small differences that
  // tell a school from an office). On the planted sets of bench/quality.sh the shares
  // themselves reach scikit-learn's figures where the kept components fell short.
  if (shapes) {
    FeatureRows rows = standardised_rows(source, run.features.kept, run.features.scaling, share);
    log::info("Clustering the {} shares as they are (no reduction)", rows.cols());
    run.reduced = Reduced{rows.materialise(), std::nullopt, std::nullopt, std::nullopt, share};
    return run;
  }
  auto reduced = reduce(standardised_rows(source, run.features.kept, run.features.scaling, share));
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  run.reduced = std::move(*reduced);
  return run;
}

// The clusters a request gives on `rows` rows, said when it is fewer than asked for.
std::uint64_t clusters_for(std::uint64_t requested, std::size_t rows) {
  const std::uint64_t used = std::min<std::uint64_t>(requested, rows);
  if (used < requested)
    log::warn("Requested {} clusters but only {} buildings are clustered; using {}", requested,
              rows, used);
  return used;
}

// Rows the score is taken on: every row, or a seeded sample.
std::vector<std::size_t> scored_rows(std::size_t rows, std::optional<std::uint64_t> sample) {
  return sample_rows(rows, sample ? static_cast<std::size_t>(*sample) : rows);
}

// The silhouette of the scored rows (every row, or a sample); none unless there are at least
// two clusters and a row more than there are clusters.
struct Scored {
  std::vector<std::size_t> rows;  // rows of the matrix, ascending
  SilhouetteDetail detail;        // parallel to rows
};

// Rows divided among processes (`share`) are joined for the score: a sample's rows only, or for
// every row's score the whole matrix.
std::optional<Scored> score_clustering(const FeatureMatrix& matrix, const RowShare& share,
                                       const Clustering& clustering, std::uint64_t clusters,
                                       const std::vector<std::size_t>& rows) {
  const std::size_t n = share.total_rows(static_cast<std::size_t>(matrix.rows()));
  if (clusters < 2 || clusters >= n) return std::nullopt;
  if (rows.size() == n) {
    if (!share.divided) return Scored{rows, silhouette_detail(matrix, clustering.cluster_of_row)};
    return Scored{rows, silhouette_detail(gather_rows(matrix, share), clustering.cluster_of_row)};
  }
  const FeatureMatrix sample = rows_at(matrix, share, rows);
  std::vector<std::uint64_t> labels(rows.size());
  for (std::size_t s = 0; s < rows.size(); ++s) labels[s] = clustering.cluster_of_row[rows[s]];
  // A sample inside one cluster compares no clusters at all: its score would say nothing
  // about the clustering, so there is none (and a sweep recommends no k from it).
  if (!labels.empty() &&
      std::ranges::all_of(labels, [&](std::uint64_t label) { return label == labels.front(); })) {
    log::warn(
        "Silhouette score not computed for {} clusters: the sample of {} buildings lies in one "
        "cluster (a larger --silhouette-sample / --sample compares clusters)",
        clusters, rows.size());
    return std::nullopt;
  }
  return Scored{rows, silhouette_detail(sample, labels)};
}

std::optional<double> score_of(const std::optional<Scored>& scored) {
  return scored ? scored->detail.score : std::nullopt;
}

void log_silhouette(double score, std::size_t scored, std::size_t rows) {
  if (scored == rows)
    log::info("Silhouette score: {}", shortest_fixed(score));
  else
    log::info("Silhouette score: {} (sampled on {} of {} buildings)", shortest_fixed(score), scored,
              rows);
}

// Cluster index of every loaded row: the clustering's, or `clusters` (no cluster, rated 0) for
// a row left out of the clustering.
std::vector<std::uint64_t> labels_of_loaded_rows(const Prepared& run, const Clustering& clustering,
                                                 std::uint64_t clusters) {
  std::vector<std::uint64_t> labels(run.loaded.rows(), clusters);
  for (std::size_t p = 0; p < run.clustered_rows.size(); ++p)
    labels[run.clustered_rows[p]] = clustering.cluster_of_row[p];
  return labels;
}

// The mean day of each rated cluster over the run's hours: the members' kWh, and their hours
// over their own mean hour, as the clustering saw them. Sums in row order, so the thread count
// cannot change them.
void describe_days(const Prepared& run, std::uint64_t clusters,
                   const std::vector<std::uint64_t>& rating_of_loaded_row, RunDetails& details) {
  const BuildingTable& buildings = run.loaded.buildings;
  // The columns the day is described over: those named as hours (a model's columns found by
  // name in another table are, unless that table was made by hand).
  std::vector<std::size_t> described;
  for (std::size_t j : run.shape_hours)
    if (const auto slot = hour_slot_of_column(run.loaded.value_columns[j])) {
      details.hours.push_back(*slot);
      described.push_back(j);
    }
  const std::size_t hours = described.size();
  struct Sums {
    std::vector<double> kwh, share;
    std::vector<std::uint64_t> count;
  };
  std::vector<Sums> sums(clusters,
                         Sums{std::vector<double>(hours, 0.0), std::vector<double>(hours, 0.0),
                              std::vector<std::uint64_t>(hours, 0)});
  for (std::size_t p = 0; p < run.clustered_rows.size(); ++p) {
    const std::size_t r = run.clustered_rows[p];
    const std::uint64_t rating = rating_of_loaded_row[r];
    if (rating < 1 || rating > clusters) continue;
    const std::span<const double> values = buildings.values(r);
    double total = 0.0;
    std::size_t present = 0;
    for (std::size_t j : run.shape_hours) {
      if (is_missing(values[j])) continue;
      total += values[j];
      ++present;
    }
    if (present == 0 || !(total > 0.0)) continue;
    const double mean = total / static_cast<double>(present);
    Sums& sum = sums[rating - 1];
    for (std::size_t h = 0; h < hours; ++h) {
      const double v = values[described[h]];
      if (is_missing(v)) continue;
      sum.kwh[h] += v;
      sum.share[h] += v / mean;
      ++sum.count[h];
    }
  }
  for (const Sums& sum : sums) {
    DayPattern day{std::vector<double>(hours, kMissing), std::vector<double>(hours, kMissing)};
    for (std::size_t h = 0; h < hours; ++h) {
      if (sum.count[h] == 0) continue;
      day.kwh[h] = sum.kwh[h] / static_cast<double>(sum.count[h]);
      day.share[h] = sum.share[h] / static_cast<double>(sum.count[h]);
    }
    details.day_by_rating.push_back(std::move(day));
  }
}

// Each rated cluster's year as its members' own shares, averaged month by month: a cluster's
// kWh per month averaged over the members that have the month dips wherever a large member
// lacks it, which no member's shape does. Sums in row order.
void describe_months(const Prepared& run, std::uint64_t clusters,
                     const std::vector<std::uint64_t>& rating_of_loaded_row, RunDetails& details) {
  const BuildingTable& buildings = run.loaded.buildings;
  std::vector<MonthShares> sums(
      clusters, MonthShares{std::vector<double>(12, 0.0), std::vector<std::uint64_t>(12, 0)});
  for (std::size_t p = 0; p < run.clustered_rows.size(); ++p) {
    const std::size_t r = run.clustered_rows[p];
    const std::uint64_t rating = rating_of_loaded_row[r];
    if (rating < 1 || rating > clusters) continue;
    const MonthlyView months = buildings.monthly(r);
    double total = 0.0;
    int present = 0;
    for (int m = 1; m <= 12; ++m)
      if (months.has(m)) total += months.get(m), ++present;
    if (present == 0 || !(total > 0.0)) continue;
    MonthShares& sum = sums[rating - 1];
    const double mean = total / static_cast<double>(present);
    for (int m = 1; m <= 12; ++m) {
      if (!months.has(m)) continue;
      sum.share[m - 1] += months.get(m) / mean;
      ++sum.members_with[m - 1];
    }
  }
  for (MonthShares& sum : sums)
    for (std::size_t m = 0; m < 12; ++m)
      sum.share[m] = sum.members_with[m] == 0
                         ? kMissing
                         : sum.share[m] / static_cast<double>(sum.members_with[m]);
  details.months_by_rating = std::move(sums);
}

RunDetails describe(const Prepared& run, Profile profile, std::uint64_t clusters,
                    const std::vector<std::uint64_t>& rating_of_loaded_row,
                    std::optional<std::uint64_t> sample, const std::optional<Scored>& scored) {
  const auto& names = run.loaded.value_columns;
  RunDetails details;
  details.profile = profile;
  details.buildings_clustered = run.clustered_rows.size();
  details.buildings_skipped = run.loaded.rows() - run.clustered_rows.size();
  details.clusters = clusters;
  for (std::size_t j : run.features.kept) details.features_kept.push_back(names[j]);
  for (const RemovedFeature& removed : run.features.removed)
    details.features_removed.emplace_back(names[removed.column], removed.reason);
  details.pca_components = run.reduced.components;
  details.pca_explained_variance = run.reduced.explained_variance;
  details.silhouette_sample = sample;
  if (of_hours(profile)) describe_days(run, clusters, rating_of_loaded_row, details);
  if (profile == Profile::Shape) describe_months(run, clusters, rating_of_loaded_row, details);
  if (scored) {
    details.silhouette_by_rating.resize(clusters);
    for (std::size_t s = 0; s < scored->rows.size(); ++s) {
      if (!scored->detail.scored[s]) continue;
      const std::uint64_t rating = rating_of_loaded_row[run.clustered_rows[scored->rows[s]]];
      if (rating >= 1 && rating <= clusters)
        details.silhouette_by_rating[rating - 1].push_back(scored->detail.coefficient[s]);
    }
  }
  const FeatureMatrix& matrix = run.reduced.matrix;
  const std::size_t rows = run.reduced.share.total_rows(static_cast<std::size_t>(matrix.rows()));
  details.scatter_is_projection = run.reduced.components.has_value();
  details.scatter_total = static_cast<std::uint64_t>(rows);
  if (matrix.cols() > 0) {
    const std::vector<std::size_t> shown = sample_rows(rows, kScatterPoints);
    FeatureMatrix points = rows_at(matrix, run.reduced.share, shown);
    // Shapes are clustered on every share; their first two shares (January and February) would
    // say little, so they are shown on the plotted buildings' own main directions.
    if (!details.scatter_is_projection && run.distance == Distance::Euclidean) {
      points = picture_plane(points);
      details.scatter_is_picture_plane = true;
    }
    for (std::size_t s = 0; s < shown.size(); ++s) {
      const std::size_t p = shown[s];
      const auto at = static_cast<Eigen::Index>(s);
      const double y = matrix.cols() > 1 ? points(at, 1) : 0.0;
      details.scatter.push_back({points(at, 0), y, rating_of_loaded_row[run.clustered_rows[p]]});
      details.scatter_rows.push_back(run.clustered_rows[p]);
    }
  }
  return details;
}

// Every building's identifier with its rating. Divided among processes, the lead gathers them
// (only the lead writes), each process's in turn, once the table's values are released.
std::vector<RatedBuilding> rated_buildings(LoadedBuildings& loaded,
                                           const std::vector<std::uint64_t>& rating) {
  std::vector<RatedBuilding> rated;
  const BuildingTable& buildings = loaded.buildings;
  if (!loaded.share.divided) {
    rated.reserve(buildings.size());
    for (std::size_t i = 0; i < buildings.size(); ++i)
      rated.push_back(
          {std::string(buildings.building_id(i)), static_cast<std::uint32_t>(rating[i])});
    return rated;
  }
  std::string own;  // each identifier after its length
  own.reserve(buildings.id_bytes() + buildings.size() * sizeof(std::uint64_t));
  for (std::size_t i = 0; i < buildings.size(); ++i) {
    const std::string_view id = buildings.building_id(i);
    const std::uint64_t length = id.size();
    own.append(reinterpret_cast<const char*>(&length), sizeof length);
    own.append(id);
  }
  loaded.buildings = BuildingTable();
  if (group::is_lead()) rated.reserve(loaded.share.total);
  group::to_lead(
      std::move(own),
      [&](std::string_view ids) {
        for (std::size_t at = 0; at + sizeof(std::uint64_t) <= ids.size();) {
          std::uint64_t length = 0;
          std::memcpy(&length, ids.data() + at, sizeof length);
          at += sizeof length;
          const std::size_t row = rated.size();
          rated.push_back({std::string(ids.substr(at, static_cast<std::size_t>(length))),
                           static_cast<std::uint32_t>(rating[row])});
          at += static_cast<std::size_t>(length);
        }
      },
      "building ids");
  return rated;
}

// Rating of each centre index, 0 for a centre without members.
std::vector<std::uint64_t> ratings_of_centres(
    const Prepared& run, const std::vector<std::uint64_t>& cluster_of_row, std::size_t centres,
    const std::vector<std::uint64_t>& rating_of_loaded_row) {
  std::vector<std::uint64_t> rating(centres, 0);
  for (std::size_t p = 0; p < cluster_of_row.size(); ++p)
    if (cluster_of_row[p] < centres)
      rating[cluster_of_row[p]] = rating_of_loaded_row[run.clustered_rows[p]];
  return rating;
}

// The figures of every loaded row: its months, and for a clustered row its fit. Divided among
// processes, each computes its own rows' and the lead gathers them (only the lead writes).
std::vector<BuildingFigures> figures_of(const Prepared& run,
                                        const std::vector<std::uint64_t>& cluster_of_row,
                                        const FeatureMatrix& centres,
                                        const std::vector<std::uint64_t>& rating_of_centre,
                                        const std::vector<std::uint64_t>& rating_of_loaded_row,
                                        const std::optional<Scored>& scored) {
  const BuildingTable& buildings = run.loaded.buildings;
  const std::size_t first = run.loaded.share.first, held = buildings.size();
  const auto own = [&](std::size_t r) { return r >= first && r - first < held; };
  std::vector<BuildingFigures> figures(held);
  std::vector<std::size_t> kept_months;
  for (std::size_t j : run.features.kept)
    if (is_month_column(run.loaded.value_columns[j])) kept_months.push_back(j);
  for (std::size_t r = 0; r < held; ++r) {
    BuildingFigures& f = figures[r];
    f.rating = rating_of_loaded_row[first + r];
    month_figures(buildings.monthly(r), f);
  }
  // Divided, the reduced rows are this process's too: clustered row p is reduced row p - first.
  const FeatureMatrix& matrix = run.reduced.matrix;
  const std::size_t matrix_first = run.reduced.share.first;
  const bool with_centres = centres.rows() > 0 && centres.cols() == matrix.cols();
  for (std::size_t p = 0; p < run.clustered_rows.size(); ++p) {
    if (!own(run.clustered_rows[p])) continue;
    const std::size_t r = run.clustered_rows[p] - first;
    BuildingFigures& f = figures[r];
    for (std::size_t j : kept_months)
      if (j >= buildings.width() || is_missing(buildings.value(r, j))) ++f.filled_months;
    if (with_centres)
      centre_figures(matrix.row(static_cast<Eigen::Index>(p - matrix_first)).data(), centres,
                     cluster_of_row[p], rating_of_centre, f, run.distance == Distance::Euclidean);
  }
  if (scored) {
    for (std::size_t s = 0; s < scored->rows.size(); ++s) {
      const std::size_t r = run.clustered_rows[scored->rows[s]];
      if (scored->detail.scored[s] && own(r))
        figures[r - first].silhouette = scored->detail.coefficient[s];
    }
  }
  if (!run.loaded.share.divided) return figures;
  static_assert(std::is_trivially_copyable_v<BuildingFigures>);
  std::vector<BuildingFigures> all;
  if (group::is_lead()) all.reserve(run.loaded.rows());
  std::string bytes_held(reinterpret_cast<const char*>(figures.data()),
                         figures.size() * sizeof(BuildingFigures));
  figures = std::vector<BuildingFigures>();
  group::to_lead(
      std::move(bytes_held),
      [&](std::string_view bytes) {
        const std::size_t count = bytes.size() / sizeof(BuildingFigures);
        all.resize(all.size() + count);
        std::memcpy(static_cast<void*>(all.data() + all.size() - count), bytes.data(),
                    count * sizeof(BuildingFigures));
      },
      "building figures");
  return all;
}

// What another input needs to be placed like this run's buildings.
ClusterModel model_of(const Prepared& run, Profile profile, const FeatureMatrix& centres,
                      const std::vector<std::uint64_t>& rating_of_centre) {
  ClusterModel model;
  model.profile = profile;
  model.distance = run.distance;
  for (std::size_t c = 0; c < run.features.kept.size(); ++c)
    model.features.push_back(
        {run.loaded.value_columns[run.features.kept[c]], run.features.scaling[c]});
  for (std::size_t j : run.shape_hours) model.shape_hours.push_back(run.loaded.value_columns[j]);
  if (profile == Profile::TypicalDays) model.holidays = run.loaded.holidays;
  if (run.reduced.model) {
    model.pca_mean = run.reduced.model->mean;
    model.pca_axes = run.reduced.model->axes;
  }
  std::vector<Eigen::Index> rated;
  for (std::size_t c = 0; c < rating_of_centre.size(); ++c)
    if (rating_of_centre[c] > 0 && static_cast<Eigen::Index>(c) < centres.rows())
      rated.push_back(static_cast<Eigen::Index>(c));
  model.centres.resize(static_cast<Eigen::Index>(rated.size()), centres.cols());
  for (std::size_t i = 0; i < rated.size(); ++i) {
    model.centres.row(static_cast<Eigen::Index>(i)) = centres.row(rated[i]);
    model.ratings.push_back(rating_of_centre[static_cast<std::size_t>(rated[i])]);
  }
  return model;
}

// Value columns of the model's columns `names` in `value_columns`: the same name, or for a
// month column the one column of the same month. Fails naming every column not found, as one
// of `what`.
Result<std::vector<std::size_t>> find_model_columns(const std::vector<std::string>& value_columns,
                                                    const std::vector<std::string>& names,
                                                    std::string_view what) {
  std::vector<std::size_t> found;
  std::vector<std::string> lacking, by_month;
  for (const std::string& name : names) {
    const auto named = std::ranges::find(value_columns, name);
    if (named != value_columns.end()) {
      found.push_back(static_cast<std::size_t>(named - value_columns.begin()));
      continue;
    }
    std::optional<std::size_t> same_month;
    std::size_t matches = 0;
    if (const std::optional<int> month = month_of_column(name)) {
      for (std::size_t j = 0; j < value_columns.size(); ++j) {
        if (month_of_column(value_columns[j]) != month) continue;
        same_month = j;
        ++matches;
      }
    }
    if (matches == 1) {
      found.push_back(*same_month);
      by_month.push_back(fmt::format("'{}' as '{}'", name, value_columns[*same_month]));
    } else {
      lacking.push_back("'" + name + "'");
    }
  }
  if (!lacking.empty())
    return fail(fmt::format("The input lacks {} of the model's {}: {}", lacking.size(), what,
                            fmt::join(lacking, ", ")));
  if (!by_month.empty())
    log::info("Model {} read by their month: {}", what, fmt::join(by_month, ", "));
  return found;
}

}  // namespace

Result<AnalysisResult> run_cluster_analysis(LoadedBuildings loaded,
                                            const AnalysisSettings& settings) {
  auto prepared = prepare(std::move(loaded), settings.profile, settings.columns, settings.sort_by,
                          settings.reduce, settings.min_months);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  Prepared& run = *prepared;
  const BuildingTable& buildings = run.loaded.buildings;
  const FeatureMatrix& matrix = run.reduced.matrix;

  const RowShare& reduced_share = run.reduced.share;
  const std::size_t clustered = reduced_share.total_rows(static_cast<std::size_t>(matrix.rows()));

  const std::uint64_t clusters = clusters_for(settings.clusters, run.clustered_rows.size());
  KMeansSettings fitting = kmeans_settings(clusters, run.distance);
  if (settings.kmeans_runs) fitting.runs = *settings.kmeans_runs;
  fitting.seed = settings.kmeans_seed;
  auto clustering = cluster_rows(matrix, clusters, reduced_share, fitting);
  if (!clustering) return std::unexpected(std::move(clustering.error()));

  const std::vector<std::size_t> sampled = scored_rows(clustered, settings.silhouette_sample);
  const std::optional<Scored> scored =
      score_clustering(matrix, reduced_share, *clustering, clusters, sampled);
  const std::optional<double> silhouette = score_of(scored);
  if (silhouette) log_silhouette(*silhouette, sampled.size(), clustered);

  // With every loaded row clustered, the clustering's labels are the loaded rows' already: no
  // second list of them, at eight bytes a building.
  std::vector<std::uint64_t> listed;
  if (!run.clustered_rows.every_row()) listed = labels_of_loaded_rows(run, *clustering, clusters);
  auto rated =
      rate(buildings, run.clustered_rows.every_row() ? clustering->cluster_of_row : listed,
           clusters, run.sort_column, settings.sort_by.value_or(std::string()), run.loaded.share);
  listed = std::vector<std::uint64_t>();
  if (!rated) return std::unexpected(std::move(rated.error()));

  Correlations correlations =
      correlate(buildings, run.loaded.value_columns, rated->rating_of_row, run.loaded.share);
  log::info("Feature correlations with cluster ratings (sorted by negative correlation):");
  for (const auto& [name, value] : correlations) log::info("  {}: {:.4f}", name, value);

  AnalysisResult result;
  result.summary = std::move(rated->summary);
  result.correlations = std::move(correlations);
  result.silhouette_score = silhouette;
  const bool is_sample = sampled.size() < clustered;
  result.details =
      describe(run, settings.profile, clusters, rated->rating_of_row,
               is_sample ? std::optional<std::uint64_t>(sampled.size()) : std::nullopt, scored);
  const std::vector<std::uint64_t> rating_of_centre = ratings_of_centres(
      run, clustering->cluster_of_row, static_cast<std::size_t>(clustering->centres.rows()),
      rated->rating_of_row);
  if (settings.building_figures)
    result.details.buildings = figures_of(run, clustering->cluster_of_row, clustering->centres,
                                          rating_of_centre, rated->rating_of_row, scored);
  result.model = model_of(run, settings.profile, clustering->centres, rating_of_centre);
  result.objective = clustering->objective;
  result.iterations = clustering->iterations;

  // The reduced rows and the labels are done with: released before a string is made for every
  // building's id, the run's largest allocation after its table.
  run.reduced.matrix = FeatureMatrix();
  clustering->cluster_of_row = std::vector<std::uint64_t>();
  result.rated_buildings = rated_buildings(run.loaded, rated->rating_of_row);
  return result;
}

Result<AnalysisResult> run_assignment(LoadedBuildings loaded, const ClusterModel& model,
                                      bool keep_coordinates) {
  if (model.centres.rows() == 0 || model.features.empty())
    return fail("The model has no clusters to place buildings in");
  // A day's shape is relative to the mean over the hours chosen for the clustering.
  if (of_hours(model.profile) && model.shape_hours.empty())
    return fail(fmt::format(
        "The model of the {} profile does not name the hours its shapes are taken over: "
        "save it again with 'cluster --save-model'",
        profile_name(model.profile)));
  if (auto checked = check_magnitudes(loaded); !checked)
    return std::unexpected(std::move(checked.error()));
  Prepared run{std::move(loaded), {}, {}, {}, std::nullopt, {}, model.distance};
  const BuildingTable& buildings = run.loaded.buildings;
  const std::vector<std::string>& value_columns = run.loaded.value_columns;
  std::vector<std::string> feature_names;
  for (const ModelFeature& feature : model.features) feature_names.push_back(feature.name);
  auto columns = find_model_columns(value_columns, feature_names, "features");
  if (!columns) return std::unexpected(std::move(columns.error()));
  if (of_hours(model.profile)) {
    auto hours = find_model_columns(value_columns, model.shape_hours, "hours");
    if (!hours) return std::unexpected(std::move(hours.error()));
    run.shape_hours = std::move(*hours);
  }
  // The same cells are checked as when the model was made: the hours of a daily shape, else
  // the features.
  warn_about_cells(run.loaded, of_hours(model.profile) ? run.shape_hours : *columns);

  std::vector<Scaling> scaling;
  for (const ModelFeature& feature : model.features) scaling.push_back(feature.scaling);
  std::optional<ShapeProfiles> shapes;
  if (model.profile == Profile::Size) {
    run.clustered_rows = ClusteredRows::all(buildings.size());
  } else {
    auto found = of_hours(model.profile) ? profiles_of(buildings, model.profile, run.shape_hours)
                                         : profiles_of(buildings, Profile::Shape, {});
    if (!found) return std::unexpected(std::move(found.error()));
    shapes = std::move(*found);
    run.clustered_rows = ClusteredRows::listed(std::move(shapes->source_row));
  }
  const BuildingTable& source = shapes ? shapes->table : buildings;
  warn_about_filled(source, value_columns, *columns);
  run.features.kept = *columns;
  run.features.scaling = scaling;
  if (model.pca_mean && model.pca_axes) {
    if (model.pca_axes->rows() != static_cast<Eigen::Index>(columns->size()) ||
        model.pca_mean->cols() != static_cast<Eigen::Index>(columns->size()))
      return fail("The model's projection does not fit its features");
    run.reduced.model = PcaModel{*model.pca_mean, *model.pca_axes, {}};
    run.reduced.matrix = eigen_pca().project(
        *run.reduced.model, standardised_rows(source, *columns, std::move(scaling)));
    run.reduced.components = static_cast<std::size_t>(model.pca_axes->cols());
  } else {
    auto standardised = apply_scaling(source, *columns, scaling);
    if (!standardised) return std::unexpected(std::move(standardised.error()));
    run.reduced.matrix = std::move(*standardised);
  }
  const FeatureMatrix& matrix = run.reduced.matrix;
  if (matrix.cols() != model.centres.cols())
    return fail("The model's centres do not fit its features");
  if (auto checked = check_coordinates(run, matrix); !checked)
    return std::unexpected(std::move(checked.error()));

  const std::vector<std::uint64_t> cluster_of_row =
      assign_to_centres(matrix, model.centres, model.distance);
  const auto clusters = static_cast<std::uint64_t>(model.centres.rows());
  log::info("Placed {} buildings in the model's {} clusters", matrix.rows(), clusters);
  std::vector<std::uint64_t> labels(buildings.size(), clusters);
  for (std::size_t p = 0; p < run.clustered_rows.size(); ++p)
    labels[run.clustered_rows[p]] = cluster_of_row[p];
  Ratings rated = rate_by_centre(buildings, labels, model.ratings);

  const std::vector<std::size_t> every = scored_rows(matrix.rows(), std::nullopt);
  Clustering placed{cluster_of_row, {}, 0.0, 0};
  const std::optional<Scored> scored = score_clustering(matrix, {}, placed, clusters, every);
  if (scored && scored->detail.score)
    log_silhouette(*scored->detail.score, every.size(), matrix.rows());

  Correlations correlations = correlate(buildings, value_columns, rated.rating_of_row);
  AnalysisResult result;
  result.rated_buildings.reserve(buildings.size());
  for (std::size_t i = 0; i < buildings.size(); ++i)
    result.rated_buildings.push_back({std::string(buildings.building_id(i)),
                                      static_cast<std::uint32_t>(rated.rating_of_row[i])});
  result.summary = std::move(rated.summary);
  result.correlations = std::move(correlations);
  result.silhouette_score = score_of(scored);
  // A read model's ratings are 1 to its number of clusters.
  result.details =
      describe(run, model.profile, clusters, rated.rating_of_row, std::nullopt, scored);
  result.details.buildings =
      figures_of(run, cluster_of_row, model.centres, model.ratings, rated.rating_of_row, scored);
  result.model = model;
  if (keep_coordinates) {
    result.coordinates = std::move(run.reduced.matrix);
    for (std::size_t p = 0; p < run.clustered_rows.size(); ++p)
      result.coordinate_rows.push_back(run.clustered_rows[p]);
  }
  return result;
}

namespace {

// The first kSweepMembersListed buildings of each cluster, in input order: what a sweep's report
// lists, without a string for every building of a large input (the lead of a group of processes
// gathers every identifier, as a cluster run does).
std::vector<RatedBuilding> listed_members(LoadedBuildings& loaded,
                                          const std::vector<std::uint64_t>& rating) {
  std::map<std::uint64_t, std::size_t> listed;
  const auto listed_here = [&](std::uint64_t r) {
    return r != 0 && ++listed[r] <= kSweepMembersListed;
  };
  if (loaded.share.divided) {
    std::vector<RatedBuilding> rated = rated_buildings(loaded, rating);
    std::erase_if(rated, [&](const RatedBuilding& b) { return !listed_here(b.ratings); });
    return rated;
  }
  std::vector<RatedBuilding> rated;
  for (std::size_t i = 0; i < loaded.buildings.size(); ++i)
    if (listed_here(rating[i]))
      rated.push_back(
          {std::string(loaded.buildings.building_id(i)), static_cast<std::uint32_t>(rating[i])});
  return rated;
}

}  // namespace

Result<SweepResult> run_k_sweep(LoadedBuildings loaded, const SweepSettings& settings) {
  auto prepared = prepare(std::move(loaded), settings.profile, settings.columns, std::nullopt, true,
                          settings.min_months);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  Prepared& run = *prepared;
  // The sweep's indices read the rows of every cluster: the reduced rows are joined here.
  run.reduced.matrix = gather_rows(std::move(run.reduced.matrix), run.reduced.share);
  run.reduced.share = {};
  const FeatureMatrix& matrix = run.reduced.matrix;
  const auto n = static_cast<std::uint64_t>(matrix.rows());

  std::optional<std::uint64_t> sample = settings.silhouette_sample;
  if (!sample && n > kSweepExactRows) {
    sample = kSweepExactRows;
    log::info(
        "Silhouette scores are taken on a seeded sample of {} of {} buildings (--sample "
        "sets the size)",
        kSweepExactRows, n);
  }
  const std::vector<std::size_t> scored = scored_rows(matrix.rows(), sample);

  SweepResult sweep;
  sweep.buildings = n;
  if (scored.size() < static_cast<std::size_t>(matrix.rows()))
    sweep.silhouette_sample = scored.size();
  // The clustering the sweep describes: the highest silhouette's, and for the profiles that
  // cluster shapes also the best stable k's so far (the one described when some k is stable).
  std::optional<Clustering> best, stable;
  std::optional<Scored> best_scored, stable_scored;
  std::optional<std::size_t> best_row;
  const bool by_stability = settings.profile != Profile::Size;
  std::vector<KScores> k_scores;
  const std::span<const SweepIndex> all_indices = sweep_indices();
  const auto stability_at = std::ranges::find(all_indices, "stability", &SweepIndex::key);
  const std::uint64_t last = std::min<std::uint64_t>(settings.max_clusters, n);
  if (last < settings.max_clusters)
    log::warn("Requested up to {} clusters but only {} buildings are clustered; stopping at {}",
              settings.max_clusters, n, last);
  for (std::uint64_t k = settings.min_clusters; k <= last; ++k) {
    auto clustering = cluster_rows(matrix, k, {}, kmeans_settings(k, run.distance));
    if (!clustering) return std::unexpected(std::move(clustering.error()));
    std::optional<Scored> scored_k = score_clustering(matrix, {}, *clustering, k, scored);
    const std::optional<double> silhouette = score_of(scored_k);
    if (silhouette) log_silhouette(*silhouette, scored.size(), matrix.rows());
    std::vector<std::uint64_t> sizes(k, 0);
    for (std::uint64_t label : clustering->cluster_of_row) ++sizes[label];
    std::erase(sizes, 0);
    std::vector<std::optional<double>> indices;
    for (const SweepIndex& index : sweep_indices())
      indices.push_back(index.score(matrix, clustering->cluster_of_row, k, run.distance));
    sweep.rows.push_back(
        {k, silhouette, clustering->objective, sizes.empty() ? 0 : *std::ranges::min_element(sizes),
         sizes.empty() ? 0 : *std::ranges::max_element(sizes), std::move(indices)});
    const auto& current = sweep.rows.back();
    if (by_stability) {
      k_scores.push_back(
          {k, current.silhouette,
           stability_at == all_indices.end()
               ? std::nullopt
               : current.indices[static_cast<std::size_t>(stability_at - all_indices.begin())]});
      if (choose_stable_k(k_scores).recommended == k) {
        stable = *clustering;
        stable_scored = scored_k;
      }
    }
    // Strictly higher only, so a tie keeps the smaller k.
    const bool better = current.silhouette &&
                        (!best_row || *current.silhouette > *sweep.rows[*best_row].silhouette);
    if (better) {
      best_row = sweep.rows.size() - 1;
      best = std::move(*clustering);
      best_scored = std::move(scored_k);
    }
  }
  if (best_row) sweep.recommended = sweep.rows[*best_row].clusters;
  if (by_stability) {
    sweep.choice = choose_stable_k(k_scores);
    sweep.recommended = sweep.choice->recommended;
    if (stable) {
      best = std::move(stable);
      best_scored = std::move(stable_scored);
    }
  }
  if (best) {
    sweep.described = sweep.recommended ? *sweep.recommended : sweep.rows[*best_row].clusters;
    const std::uint64_t clusters = *sweep.described;
    auto rated = rate(run.loaded.buildings, labels_of_loaded_rows(run, *best, clusters), clusters,
                      std::nullopt, {}, run.loaded.share);
    if (!rated) return std::unexpected(std::move(rated.error()));
    sweep.details = describe(run, settings.profile, clusters, rated->rating_of_row,
                             sweep.silhouette_sample, best_scored);
    sweep.summary = std::move(rated->summary);
    sweep.rated_buildings = listed_members(run.loaded, rated->rating_of_row);
  }
  // The first k with the best value of each index (so ties keep the smaller k).
  const auto prefer = [&](std::size_t figure, bool higher) {
    std::optional<std::uint64_t> k;
    std::optional<double> best_value;
    for (const SweepRow& row : sweep.rows) {
      const std::optional<double> value = row.indices[figure];
      if (!value || std::isnan(*value)) continue;
      if (!best_value || (higher ? *value > *best_value : *value < *best_value)) {
        best_value = value;
        k = row.clusters;
      }
    }
    return k;
  };
  sweep.preferred.silhouette =
      best_row ? std::optional(sweep.rows[*best_row].clusters) : std::nullopt;
  const std::span<const SweepIndex> indices = sweep_indices();
  for (std::size_t i = 0; i < indices.size(); ++i)
    sweep.preferred.indices.push_back(prefer(i, indices[i].better == Better::Higher));
  return sweep;
}

}  // namespace tuq
