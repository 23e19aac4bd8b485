#pragma once
// Consumption shape: each building's months divided by its own mean month, so that buildings
// of any size that use energy alike over the year look alike (1.0 = an average month).

#include <cstddef>
#include <span>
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

// The daily shape: the slots in `slots` (the hours of the day) of every building divided by
// the building's mean over those of them it has; a building without one, or with a mean that
// is not positive, is left out. Other slots are missing.
ShapeProfiles daily_profiles(const BuildingTable& buildings, std::span<const std::size_t> slots);

}  // namespace tuq
