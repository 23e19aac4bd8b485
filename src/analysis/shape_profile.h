#pragma once
// Consumption shape: each building's months divided by its own mean month, so that buildings
// of any size that use energy alike over the year look alike (1.0 = an average month).

#include <cstddef>
#include <vector>

#include "io/building_table.h"

namespace tuq {

struct ShapeProfiles {
  // One row per building with a shape: month slots divided by the building's mean month,
  // every other slot missing. Same slots and month layout as the source table.
  BuildingTable table;
  std::vector<std::size_t> source_row;  // the source table's row of each profile row
};

// The shape of every building that has at least one month value and a positive mean month;
// the others have no shape and are left out.
ShapeProfiles shape_profiles(const BuildingTable& buildings);

}  // namespace tuq
