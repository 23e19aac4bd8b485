#pragma once
// What the input hides, said as WARN lines once the analysis knows its features: cells filled
// with a column mean, cells that are not numbers, and headers that look like months but are
// not read as months.

#include <cstddef>
#include <vector>

#include "io/building_loader.h"

namespace tuq {

// Warns about the cells of `loaded`; the empty cells only of the columns in `features`, which
// the clustering fills with the column mean.
// With `rows` (the rows clustered, when some are left out), a feature's empty cells are
// counted over those rows: a missing cell of theirs, empty or not a number, is one to fill.
void warn_about_cells(const LoadedBuildings& loaded, const std::vector<std::size_t>& features,
                      const std::vector<std::size_t>* rows = nullptr);

}  // namespace tuq
