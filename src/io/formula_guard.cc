/*
 * Decides whether a text needs a quote in front, adds it and takes it off again; adding and
 * removing share one test, so they agree on which cells are guarded.
 */
#include "io/formula_guard.h"

namespace tuq {

bool needs_formula_guard(std::string_view text) {
  const std::size_t start = text.find_first_not_of('\'');
  if (start == std::string_view::npos) return false;
  switch (text[start]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

std::string guard_formula(std::string_view text) {
  if (!needs_formula_guard(text)) return std::string(text);
  std::string guarded = "'";
  guarded += text;
  return guarded;
}

std::string_view unguard_formula(std::string_view cell) {
  // In "''=1" the rest, "'=1", still needs the guard, so one quote goes; "'abc" keeps its quote.
  if (cell.starts_with('\'') && needs_formula_guard(cell.substr(1))) cell.remove_prefix(1);
  return cell;
}

}  // namespace tuq
