#pragma once
// Building tables for tests, laid out as the loader lays them out: one value slot per value
// column, and a row's months read from the value columns whose names are month columns.

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/building_table.h"
#include "io/month_columns.h"

namespace tuq::testing {

// (building_id, values): values[j] is the cell of value column j, NaN (kMissing) for a cell
// that did not parse. A row shorter than the columns has its remaining cells missing.
using TableRow = std::pair<std::string, std::vector<double>>;

inline BuildingTable make_table(const std::vector<std::string>& value_columns,
                                const std::vector<TableRow>& rows) {
  std::vector<int> month_of_slot;
  for (const std::string& name : value_columns)
    month_of_slot.push_back(month_of_column(name).value_or(0));
  BuildingTable table(month_of_slot);
  for (const auto& [id, values] : rows) {
    if (values.size() > value_columns.size())
      throw std::invalid_argument("row '" + id + "' has more values than there are columns");
    const std::span<double> slots = table.open_row();
    std::copy(values.begin(), values.end(), slots.begin());
    table.commit_row(id);
  }
  return table;
}

}  // namespace tuq::testing
