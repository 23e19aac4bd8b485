/*
 * Turns each building's values into ratios to its own mean, taken over months or over a given set
 * of slots. Both functions average the present values first and open an output row once that mean
 * proves usable, so a skipped building leaves no half-written row.
 */
#include "analysis/shape_profile.h"

#include <span>

namespace tuq {

ShapeProfiles shape_profiles(const BuildingTable& buildings) {
  const std::vector<int> month_of_slot = buildings.month_of_slot();
  ShapeProfiles shapes{BuildingTable(month_of_slot), {}};
  shapes.table.reserve(buildings.size());
  for (std::size_t r = 0; r < buildings.size(); ++r) {
    // The mean over the months the building has, each month counted once.
    const MonthlyView months = buildings.monthly(r);
    double sum = 0.0;
    int present = 0;
    for (int m = 1; m <= 12; ++m) {
      if (const double v = months.get(m); !is_missing(v)) {
        sum += v;
        ++present;
      }
    }
    if (present == 0) continue;
    const double mean = sum / present;
    // A zero or negative mean leaves no shape to compare (and would flip or blow up one).
    if (!(mean > 0.0)) continue;
    const std::span<const double> values = buildings.values(r);
    const std::span<double> slots = shapes.table.open_row();
    // Slots mapped to month 0 belong to no month and are not written.
    for (std::size_t j = 0; j < values.size(); ++j)
      if (month_of_slot[j] != 0 && !is_missing(values[j])) slots[j] = values[j] / mean;
    shapes.table.commit_row(buildings.building_id(r));
    // Skipped buildings shift the numbering, so this is pushed with each commit to keep profile
    // row k paired with source_row[k].
    shapes.source_row.push_back(r);
  }
  return shapes;
}

// Positions in `slots` must lie within the row, and a repeated one counts twice in the mean.
ShapeProfiles daily_profiles(const BuildingTable& buildings, std::span<const std::size_t> slots) {
  ShapeProfiles shapes{BuildingTable(buildings.month_of_slot()), {}};
  shapes.table.reserve(buildings.size());
  for (std::size_t r = 0; r < buildings.size(); ++r) {
    const std::span<const double> values = buildings.values(r);
    double sum = 0.0;
    std::size_t present = 0;
    for (const std::size_t j : slots) {
      if (is_missing(values[j])) continue;
      sum += values[j];
      ++present;
    }
    if (present == 0) continue;
    const double mean = sum / static_cast<double>(present);
    // The negated test also rejects a NaN mean.
    if (!(mean > 0.0)) continue;
    const std::span<double> out = shapes.table.open_row();
    // Values 2 and 6 with a third missing have mean 4 and become 0.5 and 1.5.
    for (const std::size_t j : slots)
      if (!is_missing(values[j])) out[j] = values[j] / mean;
    shapes.table.commit_row(buildings.building_id(r));
    shapes.source_row.push_back(r);
  }
  return shapes;
}

}  // namespace tuq
