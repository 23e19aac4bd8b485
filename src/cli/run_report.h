#pragma once
// The HTML report of a run: what the analysis found, put in the report's own terms.

#include <filesystem>
#include <optional>
#include <string>

#include "analysis/analysis_result.h"
#include "analysis/pipeline.h"
#include "cli/atomic_file.h"
#include "core/failure.h"
#include "report/report_input.h"

namespace tuq::cli {

// The report's view of a cluster run on the input named `input_name`.
report::ReportInput cluster_report(const AnalysisResult& result, const std::string& input_name);

// The report's view of a sweep: the scores against k, and the recommended k's clusters.
report::ReportInput sweep_report(const SweepResult& sweep, Profile profile,
                                 const std::string& input_name);

// Renders `input` and writes it in full to a temporary file beside `path`, which the caller
// commits with the run's other outputs. Fails with "Failed to write report: {path}" (with
// "Refusing to overwrite the input file" when `path` is the input).
[[nodiscard]] Result<AtomicFile> stage_report(const report::ReportInput& input,
                                              const std::filesystem::path& path,
                                              const std::filesystem::path& input_path);

}  // namespace tuq::cli
