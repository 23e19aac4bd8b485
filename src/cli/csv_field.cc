/*
 * Writes a text as a CSV field, with csv_field wrapping the appending form.
 */
#include "cli/csv_field.h"

namespace tuq::cli {

void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (const char c : text) {
    // The extra quote goes in first: a"b comes out as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string csv_field(std::string_view text) {
  std::string field;
  append_csv_field(field, text);
  return field;
}

}  // namespace tuq::cli
