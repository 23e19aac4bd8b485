#pragma once
// Pearson correlation of every value column with the buildings' ratings.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "io/building_table.h"
#include "io/row_share.h"

namespace tuq {

// One (column name, coefficient) per value column, over the rated buildings (rating above 0)
// that have a value in it; 0.0 with fewer than two such buildings or no spread on either side.
// Sorted ascending, ties in column order. Requires one rating per building. With the rows
// divided among a group of processes (`share`), `buildings` holds this process's rows and
// `ratings` is every row's.
Correlations correlate(const BuildingTable& buildings,
                       const std::vector<std::string>& value_columns,
                       const std::vector<std::uint64_t>& ratings, const RowShare& share = {});

}  // namespace tuq
