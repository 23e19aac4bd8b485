#pragma once

#include <string>

#include "lib/analysis_result.h"
#include "lib/failure.h"

namespace tuq::cli {

// The result document: rated_buildings, summary (rating order), correlations.
// No trailing line break.
[[nodiscard]] Result<std::string> serialize_result(const AnalysisResult& result);

}  // namespace tuq::cli
