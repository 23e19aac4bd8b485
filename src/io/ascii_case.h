#pragma once
// Case-insensitive matching of ASCII words, as the words of a CSV cell are written (NaN, Inf,
// NULL, N/A): no locale, so a file reads the same everywhere.

#include <string_view>

namespace tuq {

// True when `text` equals `lower_word` with its ASCII letters A-Z taken as a-z. `lower_word`
// must be lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word);

}  // namespace tuq
