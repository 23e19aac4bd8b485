/*
 * Turns the results of an analysis run and of a sweep over cluster counts into Python dicts.
 * analysis_dict and sweep_dict are the two entry points; both send cluster summaries through
 * summaries, run facts through details_dict and scalars that may be absent through optional_value,
 * which yields None. figures_dict lays the per-building figures out as one NumPy array per figure,
 * where absence has to be a number instead. Python objects are created throughout, so the caller
 * must hold the interpreter lock.
 */
#include "engine_results.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/cluster_indices.h"

namespace tuq::python {
namespace {

// Overload resolution prefers this plain function to the template below for optional doubles, so
// fractions reach Python as floats. Both branches are wrapped in py::object because the
// conditional operator needs one common type.
py::object optional_value(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::object(py::none());
}

template <typename T>
py::object optional_value(const std::optional<T>& value) {
  return value ? py::object(py::int_(*value)) : py::object(py::none());
}

py::list summaries(const ClusterSummaries& summary) {
  py::list out;
  for (const auto& [rating, cluster] : summary) {
    py::dict months;
    // A Python dict keeps insertion order, so the months stay in the order of the pattern, under
    // int keys.
    for (const auto& [month, mean] : cluster.monthly_pattern) months[py::int_(month)] = mean;
    py::dict row;
    row["rating"] = rating;
    row["size"] = cluster.size;
    row["mean_cooling"] = cluster.mean_cooling;
    row["peak_cooling_month"] = optional_value(cluster.peak_cooling_month);
    row["peak_cooling_value"] = cluster.peak_cooling_value;
    row["monthly_pattern"] = months;
    out.append(row);
  }
  return out;
}

py::dict details_dict(const RunDetails& details) {
  py::dict out;
  out["buildings_clustered"] = details.buildings_clustered;
  out["buildings_skipped"] = details.buildings_skipped;
  out["clusters"] = details.clusters;
  out["features_kept"] = details.features_kept;
  // The pairs convert through the STL casters, so Python sees a list of (name, reason) tuples.
  out["features_removed"] = details.features_removed;
  out["pca_components"] = optional_value(details.pca_components);
  out["pca_explained_variance"] = optional_value(details.pca_explained_variance);
  out["silhouette_sample"] = optional_value(details.silhouette_sample);
  out["hours"] = details.hours;
  return out;
}

}  // namespace

py::dict figures_dict(const std::vector<BuildingFigures>& figures) {
  const auto n = static_cast<py::ssize_t>(figures.size());
  // These arrays are allocated without being filled, so the loop must write every slot of each
  // one. A new figure needs its array, its write in the loop and its key below.
  py::array_t<double> annual(n), ratio(n), silhouette(n), distance(n), distance_next(n);
  py::array_t<std::int64_t> peak(n), next(n), filled(n);
  const auto real = [](const std::optional<double>& v) { return v ? *v : std::nan(""); };
  for (py::ssize_t i = 0; i < n; ++i) {
    const BuildingFigures& f = figures[static_cast<std::size_t>(i)];
    annual.mutable_at(i) = real(f.annual_kwh);
    ratio.mutable_at(i) = real(f.winter_summer_ratio);
    silhouette.mutable_at(i) = real(f.silhouette);
    distance.mutable_at(i) = real(f.distance_to_centre);
    distance_next.mutable_at(i) = real(f.distance_to_next);
    peak.mutable_at(i) = f.peak_month ? *f.peak_month : -1;
    // The cast keeps both branches signed; an unsigned value beside -1 would make the whole
    // conditional unsigned. Ratings start at 1, so -1 cannot collide with one.
    next.mutable_at(i) = f.next_cluster ? static_cast<std::int64_t>(*f.next_cluster) : -1;
    filled.mutable_at(i) = static_cast<std::int64_t>(f.filled_months);
  }
  py::dict out;
  out["annual_kwh"] = annual;
  out["winter_summer_ratio"] = ratio;
  out["peak_month"] = peak;
  out["silhouette"] = silhouette;
  out["distance_to_centre"] = distance;
  out["next_cluster"] = next;
  out["distance_to_next"] = distance_next;
  out["filled_months"] = filled;
  return out;
}

py::dict analysis_dict(const AnalysisResult& result) {
  const auto n = static_cast<py::ssize_t>(result.rated_buildings.size());
  py::array_t<std::int64_t> ratings(n);
  py::list ids;
  // One pass fills both columns, so ids and ratings stay parallel. An unrated building keeps its 0
  // here rather than becoming None.
  for (py::ssize_t i = 0; i < n; ++i) {
    const RatedBuilding& rated = result.rated_buildings[static_cast<std::size_t>(i)];
    ratings.mutable_at(i) = rated.ratings;
    ids.append(rated.building_id);
  }
  py::dict out;
  out["building_id"] = ids;
  out["ratings"] = ratings;
  out["silhouette"] = optional_value(result.silhouette_score);
  out["summary"] = summaries(result.summary);
  out["correlations"] = result.correlations;
  out["details"] = details_dict(result.details);
  out["figures"] = figures_dict(result.details.buildings);
  out["objective"] = result.objective;
  out["iterations"] = result.iterations;
  return out;
}

py::dict sweep_dict(const SweepResult& sweep) {
  py::list rows;
  for (const SweepRow& row : sweep.rows) {
    py::dict entry;
    entry["clusters"] = row.clusters;
    entry["silhouette"] = optional_value(row.silhouette);
    entry["objective"] = row.objective;
    entry["smallest"] = row.smallest;
    entry["largest"] = row.largest;
    // Position i links a value to its key. The shorter of the two lists sets the end, so with
    // three keys and two values the third key is absent from the entry, not None.
    for (std::size_t i = 0; i < sweep_indices().size() && i < row.indices.size(); ++i)
      entry[py::str(std::string(sweep_indices()[i].key))] = optional_value(row.indices[i]);
    rows.append(entry);
  }
  py::dict preferred;
  preferred["silhouette"] = optional_value(sweep.preferred.silhouette);
  // Same pairing by position as in the rows, so a column of the rows and its preferred choice
  // share one key.
  for (std::size_t i = 0; i < sweep_indices().size() && i < sweep.preferred.indices.size(); ++i)
    preferred[py::str(std::string(sweep_indices()[i].key))] =
        optional_value(sweep.preferred.indices[i]);
  py::dict out;
  out["rows"] = rows;
  out["recommended"] = optional_value(sweep.recommended);
  out["preferred"] = preferred;
  out["buildings"] = sweep.buildings;
  out["silhouette_sample"] = optional_value(sweep.silhouette_sample);
  out["summary"] = summaries(sweep.summary);
  out["details"] = details_dict(sweep.details);
  return out;
}

}  // namespace tuq::python
