#pragma once

#include <string>

#include "core/failure.h"

namespace tuq::cli {

// "Error: {message}", then "Caused by:" and the causes (indented by four spaces when there is
// one, numbered "    0: " when there are several), ending with a line feed. Every message is
// shown by visible_text(): one line each, whatever it embeds.
std::string format_failure_report(const Failure& failure);

}  // namespace tuq::cli
