#pragma once
// The per-building table: one row per building in input order with its rating and the figures
// that say how well it fits.

#include <string>

#include "analysis/analysis_result.h"
#include "io/building_metadata.h"

namespace tuq::cli {

// Header "building_id,cluster_number,annual_kwh,winter_summer_ratio,peak_month,silhouette,
// distance_to_centre,next_cluster,distance_to_next,filled_months"; numbers in their shortest
// text that reads back to the same value, an empty cell where a figure has no value; the
// identifier written by csv_text(). With `metadata`, its attribute columns follow, a building's
// cells empty when the metadata has no row for it.
std::string buildings_csv(const AnalysisResult& result, const BuildingMetadata* metadata = nullptr);

// A CSV field for text from the input (an identifier, a label from a model file): behind a
// single quote when a spreadsheet would take it for a formula (guard_formula()), then quoted as
// csv_field() does (csv_field.h). The wide reader reads the identifier back as it was.
std::string csv_text(std::string_view text);

// The number's cell text: shortest round-trip fixed notation, or empty.
std::string csv_number(const std::optional<double>& value);

}  // namespace tuq::cli
