#pragma once
// The reader of the wide layout: one building a row.

#include <istream>
#include <optional>

#include "core/failure.h"
#include "io/building_loader.h"
#include "io/read_options.h"

namespace tuq {

// Loads the rows in the options' dialect (see load_buildings, which may divide them among a
// group of processes), then looks at what the rows are: fails when the identifiers read as
// times (a row is a time, not a building) and warns when identifiers repeat (a row may be a
// reading). Fails for --filter, which only readings take.
[[nodiscard]] Result<LoadedBuildings> read_wide(std::istream& input, const ReadOptions& options,
                                                std::optional<RowDivision> division = {});

}  // namespace tuq
