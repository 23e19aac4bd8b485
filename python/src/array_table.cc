/*
 * Builds the loader's table from a caller's row-major array, checking shape and names first and
 * then the cells as they are copied. One permutation of the columns is computed up front and
 * applied to the names, the month numbers and the cells, so the three stay aligned. The first
 * failure returns at once and drops the partly filled table.
 */
#include "array_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <vector>

#include "io/month_columns.h"

namespace tuq::python {

Result<LoadedBuildings> table_from_arrays(const double* values, std::size_t rows,
                                          std::span<const std::string> ids,
                                          std::span<const std::string> columns) {
  if (ids.size() != rows) return fail("One identifier a row is needed");
  if (columns.empty()) return fail("No value columns");
  std::set<std::string_view> seen;
  for (const std::string& name : columns)
    if (!seen.insert(name).second) return fail(fmt::format("Column '{}' is given twice", name));

  // The loader's order: month columns in their order, then every other column.
  std::vector<std::size_t> order(columns.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // If only the second and third of three columns are months, order becomes 1, 2, 0: slot 0 then
  // reads the caller's column 1.
  std::ranges::stable_partition(order, [&](std::size_t c) { return is_month_column(columns[c]); });
  LoadedBuildings loaded;
  std::vector<int> month_of_slot;
  for (std::size_t c : order) {
    loaded.value_columns.push_back(columns[c]);
    // 0 marks a slot whose column is no month.
    month_of_slot.push_back(month_of_column(columns[c]).value_or(0));
  }
  loaded.cell_issues.resize(columns.size());
  BuildingTable table(month_of_slot);
  std::size_t id_bytes = 0;
  for (const std::string& id : ids) id_bytes += id.size();
  table.reserve(rows, id_bytes);
  const std::size_t width = columns.size();
  for (std::size_t r = 0; r < rows; ++r) {
    // With a width of 3, row 2 starts at values + 6.
    const double* row = values + r * width;
    const std::span<double> slots = table.open_row();
    bool any = false;
    for (std::size_t s = 0; s < width; ++s) {
      const double v = row[order[s]];
      if (std::isinf(v))
        return fail(fmt::format("Row {} ({}) holds an infinite value in column '{}'", r, ids[r],
                                columns[order[s]]));
      slots[s] = v;  // NaN: a missing reading, as the loader stores an empty cell
      if (std::isnan(v))
        ++loaded.cell_issues[s].empty;
      else
        any = true;
    }
    // Refused before commit_row, so no row made only of NaN gets into the table.
    if (!any) return fail(fmt::format("Row {} ({}) has no value", r, ids[r]));
    table.commit_row(ids[r]);
  }
  loaded.buildings = std::move(table);
  return loaded;
}

}  // namespace tuq::python
