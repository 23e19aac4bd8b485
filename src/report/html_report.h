#pragma once

#include <string>

#include "report/report_input.h"

namespace tuq::report {

// The run as one self-contained HTML5 page (inline CSS and SVG, no script, no external
// resource); well-formed as XML too. The same input gives the same bytes.
std::string render_html_report(const ReportInput& input);

}  // namespace tuq::report
