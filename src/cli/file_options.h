#pragma once
// Options that name a file and mean the same in several subcommands, declared once each.

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

namespace tuq::cli {

// --model MODEL.json (required): the model a clustering saved, read by assign and compare.
CLI::Option* add_model_option(CLI::App& sub, std::string& into);

// --report FILE.html: "Also write an HTML report {what} to this file", `what` saying what the
// subcommand's page shows.
CLI::Option* add_report_option(CLI::App& sub, std::string& into, std::string_view what);

}  // namespace tuq::cli
