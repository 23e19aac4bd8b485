/*
 * Declares the shared options on a given subcommand and returns each one for further setup.
 */
#include "cli/file_options.h"

#include <fmt/format.h>

#include "cli/option_checks.h"

namespace tuq::cli {

CLI::Option* add_model_option(CLI::App& sub, std::string& into) {
  // CLI11 keeps a reference to `into` and fills it during parsing, so the string must outlive the
  // parse.
  return sub.add_option("--model", into, "Model saved by 'cluster --save-model'")
      ->type_name("MODEL.json")
      ->required()
      ->check(non_empty());
}

CLI::Option* add_report_option(CLI::App& sub, std::string& into, std::string_view what) {
  return sub
      .add_option("--report", into, fmt::format("Also write an HTML report {} to this file", what))
      ->type_name("FILE.html")
      ->check(non_empty());
}

}  // namespace tuq::cli
