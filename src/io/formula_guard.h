#pragma once
// Text cells of the CSV tables people open in a spreadsheet. A cell that begins with =, +, -,
// @, a tab or a carriage return is taken there for a formula, so the writers put a single quote
// in front of it (the common defence against CSV injection) and the wide reader takes it off.

#include <string>
#include <string_view>

namespace tuq {

// Whether `text` must be written behind a quote: it begins with = + - @ TAB or CR, after any
// run of single quotes (so that a text that itself begins with quotes reads back whole).
bool needs_formula_guard(std::string_view text);

// `text` with a single quote in front when it needs the guard, else unchanged.
std::string guard_formula(std::string_view text);

// The text a cell written by guard_formula() stands for: the leading quote removed when what
// follows it needs the guard; any other cell unchanged. unguard(guard(t)) == t for every t.
std::string_view unguard_formula(std::string_view cell);

}  // namespace tuq
