#pragma once
// Turns the input CSV into building records and the ordered value-column list.

#include <istream>
#include <string>
#include <vector>

#include "lib/building_record.h"
#include "lib/failure.h"

namespace tuq {

struct LoadedBuildings {
  std::vector<BuildingRecord> buildings;  // accepted rows, in file order
  // Month columns in header order, then every other header except "building_id".
  std::vector<std::string> value_columns;
};

// Reads the whole stream. A row none of whose value cells parses is dropped; failures carry
// the messages of the input format ("Failed to read CSV record" over the reader's message,
// "No valid building data found in CSV", ...).
[[nodiscard]] Result<LoadedBuildings> load_buildings(std::istream& input);

}  // namespace tuq
