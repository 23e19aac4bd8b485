#pragma once

#include <cstdint>
#include <string>

#include "analysis/analysis_result.h"

namespace tuq::cli {

// The statistics document text, keys sorted by byte order at every level.
std::string statistics_document(const AnalysisResult& result, std::uint64_t requested_clusters);

}  // namespace tuq::cli
