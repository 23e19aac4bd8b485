#pragma once
// The clustered CSV: the input rows again, each with its building's rating appended.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "analysis/analysis_result.h"
#include "core/failure.h"

namespace tuq::cli {

// Re-reads `input` and returns it with a cluster_number column.
// Rows are paired with `result.rated_buildings` by position: the n-th accepted data row gets
// the n-th rating; a row the loader dropped gets 0. `analysed` is the fingerprint of the bytes
// the analysis read (InputFile::fingerprint); a re-read that differs from it fails, since its
// rows would carry ratings computed from other values. Without one, only the rows'
// identifiers and count are checked. A re-read that fails ("Failed to read input file: ...")
// is reported as such, not as a changed input.
[[nodiscard]] Result<std::string> clustered_csv(const AnalysisResult& result,
                                                const std::filesystem::path& input,
                                                std::optional<std::uint64_t> analysed);

}  // namespace tuq::cli
