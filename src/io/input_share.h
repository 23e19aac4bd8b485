#pragma once
// The input as a group of processes reads it: each process reads its share; the shares, in
// rank order, are the bytes a single process would have read (the run's input stream passes
// them to every process a share at a time).
//
// A file is split into byte ranges of equal size, each moved forward to the next record
// boundary: a line end outside quotes. Whether a position lies inside quotes follows from the
// parity of the quotes before it, which each process counts over its own range and tells the
// others, so no process reads more than its range and the next record's end.
//
// A directory is read as its files in name order, whole files to a process. Each file starts
// with the same header line, kept once; a file that does not end in a line end gets one. A
// compressed file of a directory (compressed_input.h) is read as the text inside it.
//
// A compressed file cannot be cut by bytes: every process of the group reads the whole of it
// (see is_compressed_file).

#include <filesystem>
#include <string>

#include "core/failure.h"

namespace tuq {

// This process's share of the input (the whole input in a group of one). Every process of the
// group calls it. Fails, on every process, with the failure of the
// lowest process that failed: "Failed to open input file: {path}" or "Failed to read input
// file: {path}" over the operating system's error, or a file of a directory whose header
// differs from the first file's.
[[nodiscard]] Result<std::string> read_shared_input(const std::filesystem::path& input);

// Whether `input` is a file whose first bytes say it is compressed; false when it cannot be
// read (its reading then says why).
bool is_compressed_file(const std::filesystem::path& input);

}  // namespace tuq
