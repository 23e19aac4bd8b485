/*
 * Builds the coverage table as one string, pairing each rated building with the figures held at
 * the same index in the analysis details.
 */
#include "cli/coverage_csv.h"

#include <fmt/format.h>

#include <iterator>

#include "cli/buildings_csv.h"
#include "io/month_columns.h"

namespace tuq::cli {

std::string coverage_csv(const AnalysisResult& result) {
  std::string out =
      "building_id,cluster_number,months_with_readings,annual_kwh,annual_kwh_complete,"
      "low_month,low_month_of_median\n";
  const auto& figures = result.details.buildings;
  for (std::size_t i = 0; i < result.rated_buildings.size(); ++i) {
    const RatedBuilding& building = result.rated_buildings[i];
    // The lists are matched by position alone, so both must keep one order; a building past the
    // end of the figures still gets a row, from default figures.
    const BuildingFigures f = i < figures.size() ? figures[i] : BuildingFigures{};
    // The arguments follow the column order of the header text above, so a column changes in both
    // places.
    fmt::format_to(std::back_inserter(out), "{},{},{},{},{},{},{}\n",
                   csv_text(building.building_id), building.ratings, f.months_with_readings,
                   csv_number(f.annual_kwh),
                   !f.annual_kwh                  ? ""
                   : f.months_with_readings == 12 ? "yes"
                                                  : "no",
                   f.low_month ? month_name(static_cast<std::uint64_t>(*f.low_month)) : "",
                   f.low_month_share ? fmt::format("{:.3f}", *f.low_month_share) : "");
  }
  return out;
}

}  // namespace tuq::cli
