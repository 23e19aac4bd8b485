#pragma once
// The features of a shape or daily profile: each building's values over its own mean, as they
// are. They are already on one scale, where a distance reads as "how differently the load is
// spread over the year (or day)"; standardising each column would weigh a quiet hour's small
// spread as much as the peak's and bend that distance.

#include <cstddef>
#include <vector>

#include "analysis/standardise.h"
#include "io/building_table.h"

namespace tuq {

// The columns at `columns` (ascending value-column positions) of the profile rows `shapes`, kept
// unscaled (mean 0, spread 1; a missing cell reads as the mean of the column's present cells).
// A column no row has a value in carries nothing and is removed ("no variance"); nothing else is.
Features shape_features(const BuildingTable& shapes, const std::vector<std::size_t>& columns);

}  // namespace tuq
