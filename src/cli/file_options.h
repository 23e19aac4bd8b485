#pragma once
// Options that name a file and mean the same in several subcommands, declared once each.

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

#include "cli/output_set.h"

namespace tuq::cli {

// --model MODEL.json (required): the model a clustering saved, read by assign and compare.
CLI::Option* add_model_option(CLI::App& sub, std::string& into);

// --report FILE.html: "Also write an HTML report {what} to this file", `what` saying what the
// subcommand's page shows.
CLI::Option* add_report_option(CLI::App& sub, std::string& into, std::string_view what);

// The report's kind in the run's output set.
inline constexpr OutputKind kReportOutput{.written = "Report written to: ",
                                          .failed = "Failed to write report: ",
                                          .context = "",
                                          .copies_input = false};

}  // namespace tuq::cli
