/*
 * Builds the per-building table in memory as one string, header first and then a row for each
 * rated building. Ratings and figures are two parallel lists matched by index, while metadata is
 * looked up by building identifier. Text from outside goes through csv_text() and optional figures
 * through csv_number(), so a missing figure becomes an empty cell.
 */
#include "cli/buildings_csv.h"

#include <fmt/format.h>

#include <iterator>

#include "cli/csv_field.h"
#include "core/number_text.h"
#include "io/formula_guard.h"
#include "io/month_columns.h"

namespace tuq::cli {

// The guard runs first so that the character it may add ends up inside any quoting.
std::string csv_text(std::string_view text) { return csv_field(guard_formula(text)); }

std::string csv_number(const std::optional<double>& value) {
  return value ? shortest_fixed(*value) : std::string();
}

std::string buildings_csv(const AnalysisResult& result, const BuildingMetadata* metadata) {
  std::string out =
      "building_id,cluster_number,annual_kwh,winter_summer_ratio,peak_month,silhouette,"
      "distance_to_centre,next_cluster,distance_to_next,filled_months";
  if (metadata != nullptr)
    for (const std::string& column : metadata->columns()) out += "," + csv_text(column);
  out += '\n';
  const auto& figures = result.details.buildings;
  for (std::size_t i = 0; i < result.rated_buildings.size(); ++i) {
    const RatedBuilding& building = result.rated_buildings[i];
    // The figures list may be shorter than the ratings; a building past its end gets default
    // figures instead of an out-of-range read.
    const BuildingFigures f = i < figures.size() ? figures[i] : BuildingFigures{};
    fmt::format_to(std::back_inserter(out), "{},{},{},{},{},{},{},{},{},{}\n",
                   csv_text(building.building_id), building.ratings, csv_number(f.annual_kwh),
                   csv_number(f.winter_summer_ratio),
                   f.peak_month ? month_name(static_cast<std::uint64_t>(*f.peak_month)) : "",
                   csv_number(f.silhouette), csv_number(f.distance_to_centre),
                   f.next_cluster ? std::to_string(*f.next_cluster) : "",
                   csv_number(f.distance_to_next), f.filled_months);
    if (metadata != nullptr) {
      out.pop_back();  // the row goes on
      const auto attributes = metadata->of(building.building_id);
      // An unmatched building still gets one empty cell per column, keeping rows as wide as the
      // header: with two columns, a row ending in 12 becomes 12,, here.
      for (std::size_t c = 0; c < metadata->columns().size(); ++c)
        out += "," + (attributes ? csv_text((*attributes)[c]) : std::string());
      out += '\n';
    }
  }
  return out;
}

}  // namespace tuq::cli
