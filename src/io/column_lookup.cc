/*
 * Turns column names given by a user into positions among the value columns. The list form first
 * checks each name through the single lookup, then walks the columns themselves, so the positions
 * follow column order and a name listed twice adds nothing.
 */
#include "io/column_lookup.h"

#include <fmt/format.h>

#include <algorithm>

namespace tuq {

Result<std::size_t> find_value_column(const std::vector<std::string>& value_columns,
                                      std::string_view name) {
  const auto found = std::find(value_columns.begin(), value_columns.end(), name);
  if (found == value_columns.end())
    return fail(fmt::format("Column '{}' not found in data. Available columns: {}", name,
                            fmt::join(value_columns, ", ")));
  return static_cast<std::size_t>(found - value_columns.begin());
}

Result<std::vector<std::size_t>> select_value_columns(
    std::string_view list, const std::vector<std::string>& value_columns) {
  std::vector<std::string_view> names;
  std::size_t begin = 0;
  // Over columns a, b, c the list 'c, a,,c' gives the pieces c, a, an empty one and c, and the
  // positions 0 and 2.
  while (begin <= list.size()) {
    std::size_t end = list.find(',', begin);
    if (end == std::string_view::npos) end = list.size();
    std::string_view piece = list.substr(begin, end - begin);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    if (!piece.empty()) names.push_back(piece);
    // After the last piece end is list.size(), so begin becomes size + 1 and the loop stops.
    begin = end + 1;
  }
  if (names.empty()) return fail("No columns given in --columns");

  for (std::string_view name : names)
    if (auto found = find_value_column(value_columns, name); !found)
      return std::unexpected(std::move(found.error()));
  std::vector<std::size_t> positions;
  for (std::size_t j = 0; j < value_columns.size(); ++j)
    if (std::find(names.begin(), names.end(), value_columns[j]) != names.end())
      positions.push_back(j);
  return positions;
}

}  // namespace tuq
