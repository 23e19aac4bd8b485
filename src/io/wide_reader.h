#pragma once
// The reader of the wide layout: one building a row.

#include <istream>
#include <optional>

#include "core/failure.h"
#include "io/building_loader.h"
#include "io/read_options.h"

namespace tuq {

// Loads the rows in the options' dialect (see load_buildings, which may divide them among a
// group of processes), then warns when the rows look like readings rather than buildings:
// identifiers that read as times, or identifiers that repeat. Fails for --filter, which only
// readings take.
[[nodiscard]] Result<LoadedBuildings> read_wide(std::istream& input, const ReadOptions& options,
                                                std::optional<RowDivision> division = {});

}  // namespace tuq
