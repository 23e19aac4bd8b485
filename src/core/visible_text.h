#pragma once
// Text from the input made safe to show in a log line, a failure report or a terminal table.

#include <string>
#include <string_view>

namespace tuq {

// `text` with every control character written out, so that it can neither break the line it
// is shown in nor drive the terminal: C0 controls as \n, \r, \t or \xNN (\x1b for ESC), DEL as
// \x7f, C1 controls (U+0080..U+009F) as \u0080..\u009f. Invalid UTF-8 shows as U+FFFD, as in
// paths. Everything else, a backslash included, is kept: the result is for reading, not for
// reading back.
std::string visible_text(std::string_view text);

}  // namespace tuq
