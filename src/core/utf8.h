#pragma once
// UTF-8 checks shared by the CSV reader, the command line and path display.

#include <cstddef>
#include <string>
#include <string_view>

namespace tuq {

// Length of the longest valid UTF-8 prefix of `text` (text.size() when all of it is valid).
std::size_t utf8_valid_up_to(std::string_view text);

// Whether every byte of `text` is below 0x80 (ASCII text is valid UTF-8).
bool is_ascii(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return utf8_valid_up_to(text) == text.size(); }

// `text` with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string to_lossy_utf8(std::string_view text);

}  // namespace tuq
