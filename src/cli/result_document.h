#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "analysis/analysis_result.h"
#include "core/failure.h"

namespace tuq::cli {

// The result document: rated_buildings, summary (rating order), correlations. Outside the size
// profile each cluster of the summary also names its "representative", the member nearest its
// centre (null without the buildings' figures). No trailing line break.
std::string serialize_result(const AnalysisResult& result);

// The same document handed to `write` in order, in pieces of about a megabyte, so that the text
// of millions of buildings is never held whole. Stops at the first write that fails, with its
// failure.
[[nodiscard]] Status write_result(const AnalysisResult& result,
                                  const std::function<Status(std::string_view)>& write);

}  // namespace tuq::cli
