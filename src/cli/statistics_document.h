#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "analysis/analysis_result.h"
#include "cli/atomic_file.h"
#include "core/failure.h"

namespace tuq::cli {

// The statistics document text, keys sorted by byte order at every level.
std::string statistics_document(const AnalysisResult& result, std::uint64_t requested_clusters);

// Builds the document and writes it atomically to `path`. Failures:
// "Failed to write statistics file: {path}" (OS error as
// cause; "Refusing to overwrite the input file" when `path` is the input file).
[[nodiscard]] Status write_statistics(const AnalysisResult& result,
                                      const std::filesystem::path& path,
                                      std::uint64_t requested_clusters,
                                      const std::filesystem::path& input);
// The same, written in full and synced but not yet renamed over `path`; the caller commits it.
[[nodiscard]] Result<AtomicFile> stage_statistics(const AnalysisResult& result,
                                                  const std::filesystem::path& path,
                                                  std::uint64_t requested_clusters,
                                                  const std::filesystem::path& input);

}  // namespace tuq::cli
