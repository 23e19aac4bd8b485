#pragma once
// The HTML report of a run: what the analysis found, put in the report's own terms.

#include <cstdint>
#include <map>
#include <string>

#include "analysis/analysis_result.h"
#include "analysis/pipeline.h"
#include "report/report_input.h"

namespace tuq::cli {

// The report's view of a cluster run on the input named `input_name`.
report::ReportInput cluster_report(const AnalysisResult& result, const std::string& input_name);

// The report's view of a sweep: the scores against k, how k was chosen, and the described k's
// clusters (the recommended k's, or with no stable k the highest silhouette's) with their first
// members.
report::ReportInput sweep_report(const SweepResult& sweep, Profile profile,
                                 const std::string& input_name);

// Replaces the clusters' labels with those of a saved model (rating -> label).
void apply_labels(report::ReportInput& input, const std::map<std::uint64_t, std::string>& labels);

}  // namespace tuq::cli
