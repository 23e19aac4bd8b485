/*
 * Compares byte by byte after a length check, folding only `text`, so a capital in `lower_word`
 * never matches.
 */
#include "io/ascii_case.h"

namespace tuq {

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

}  // namespace tuq
