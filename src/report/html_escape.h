#pragma once

#include <string>
#include <string_view>

namespace tuq::report {

// `text` made safe as element content and as a quoted attribute value in HTML and XML: escapes
// & < > " ', and turns invalid UTF-8 and control characters other than tab and line ends into
// U+FFFD.
std::string escape_html(std::string_view text);

// Appends escape_html(text) to `out`.
void append_escaped(std::string& out, std::string_view text);

}  // namespace tuq::report
