#pragma once
// The one function that reads an input in its layout: the wide reader for buildings, or the
// layout's reader of meter readings and the table of their totals. Every layout gives the same
// building table, so the analysis never sees the file.

#include <filesystem>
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

// Reads `input`: with options.id_from_file the folder's files one by one (load_folder_by_file),
// otherwise `stream`, its bytes, through load_input.
[[nodiscard]] Result<LoadedBuildings> load_input_at(const std::filesystem::path& input,
                                                    std::istream& stream,
                                                    const ReadOptions& options,
                                                    std::optional<RowDivision> division = {});

// Reads every file of `folder` (in name order) in the options' readings layout as the readings
// of one building, whose id is the file's name without its extension, into one table. Fails for
// an input that is not a folder and names the file whose reading fails.
[[nodiscard]] Result<LoadedBuildings> load_folder_by_file(const std::filesystem::path& folder,
                                                          const ReadOptions& options);

// Fails when a folder of several files of readings gave one building: each file is then a
// building whose id is only in its name, which --id-from-file reads.
[[nodiscard]] Status check_folder_buildings(const std::filesystem::path& input,
                                            const ReadOptions& options,
                                            const LoadedBuildings& loaded);

}  // namespace tuq
