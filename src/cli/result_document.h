#pragma once

#include <string>

#include "analysis/analysis_result.h"

namespace tuq::cli {

// The result document: rated_buildings, summary (rating order), correlations.
// No trailing line break.
std::string serialize_result(const AnalysisResult& result);

}  // namespace tuq::cli
