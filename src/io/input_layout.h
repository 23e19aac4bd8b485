#pragma once
// The one function that reads an input in its layout: the wide reader for buildings, or the
// layout's reader of meter readings and the table of their totals. Every layout gives the same
// building table, so the analysis never sees the file.

#include <istream>
#include <optional>

#include "core/failure.h"
#include "io/building_loader.h"
#include "io/read_options.h"

namespace tuq {

// The options read a comma-separated wide file from its first line: the rows the clustered
// CSV copies are then the rows the analysis read.
bool is_plain_wide(const ReadOptions& options);

// Reads the whole stream in the options' layout into the building table. Failures name the
// cause (and the line, for a cell that cannot be read). A wide file may be divided among a
// group of processes (see load_buildings); readings are not.
[[nodiscard]] Result<LoadedBuildings> load_input(std::istream& input, const ReadOptions& options,
                                                 std::optional<RowDivision> division = {});

}  // namespace tuq
