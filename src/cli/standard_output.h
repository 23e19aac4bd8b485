#pragma once
// What a run prints on standard output: the result document without -o, the tables of sweep
// and compare.

#include <string_view>

#include "core/failure.h"

namespace tuq::cli {

// Writes `text` to standard output and flushes it; fails when either falls short (a closed
// pipe, a full device).
[[nodiscard]] Status print_to_stdout(std::string_view text);

}  // namespace tuq::cli
