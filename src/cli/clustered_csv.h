#pragma once
// The clustered CSV: the input rows again, each with its building's rating appended.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "analysis/analysis_result.h"
#include "cli/atomic_file.h"
#include "core/failure.h"

namespace tuq::cli {

// Re-reads `input` and writes it to `output` (atomically) with a cluster_number column.
// Rows are paired with `result.rated_buildings` by position: the n-th accepted data row gets
// the n-th rating; a row the loader dropped gets 0. `analysed` is the fingerprint of the bytes
// the analysis read (InputFile::fingerprint); a re-read that differs from it fails, since its
// rows would carry ratings computed from other values. Without one, only the rows'
// identifiers and count are checked.
[[nodiscard]] Status write_clustered_csv(const AnalysisResult& result,
                                         const std::filesystem::path& input,
                                         const std::filesystem::path& output,
                                         std::optional<std::uint64_t> analysed);
// The same file written in full and synced but not yet renamed over `output`; the caller
// commits it. Failures name the step ("Failed to flush CSV writer", ...).
[[nodiscard]] Result<AtomicFile> stage_clustered_csv(const AnalysisResult& result,
                                                     const std::filesystem::path& input,
                                                     const std::filesystem::path& output,
                                                     std::optional<std::uint64_t> analysed);

}  // namespace tuq::cli
