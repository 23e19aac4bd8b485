#pragma once
// A field of the CSV files the program writes, as the CSV readers read it back.

#include <string>
#include <string_view>

namespace tuq::cli {

// Appends `text` to `out`, between double quotes (a quote doubled) when it holds a separator,
// a quote or a line break, as it is otherwise.
void append_csv_field(std::string& out, std::string_view text);

// The same field as its own text.
std::string csv_field(std::string_view text);

}  // namespace tuq::cli
