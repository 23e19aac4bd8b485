#pragma once
// The input options that the subcommands share: the file, its layout and the options of the
// layout, and for the subcommands that cluster the profile and the columns. Declared once
// here and checked into one value.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "analysis/pipeline.h"
#include "io/read_options.h"

namespace tuq::cli {

struct InputArguments {
  std::filesystem::path input;
  std::filesystem::path first_input;  // of two inputs, the first (then `input` is the second)
  // Period follows the profile: hours for daily, typical days' hours for typical-days, months
  // otherwise.
  ReadOptions reading;
  Profile profile = Profile::Size;
  std::optional<std::string> columns;
};

class InputOptionGroup {
 public:
  // Declares the options on `sub`; --profile and --columns only when `clusters`. With
  // `two_inputs`, -i is given twice and both files are read the same way.
  static std::shared_ptr<InputOptionGroup> add(CLI::App& sub, bool clusters,
                                               bool two_inputs = false);

  // The options as given, checked together; throws CLI::ValidationError (a usage error) for
  // an option that does not apply to the layout. To be called from the subcommand's callback.
  InputArguments finish() const;

 private:
  struct Raw;
  std::shared_ptr<Raw> raw_;
};

}  // namespace tuq::cli
