#pragma once
// One accepted input row: the building's identifier and its numeric values.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace tuq {

inline constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// A value slot holds a finite number, or NaN when the cell did not parse. Parsed
// infinities and NaN are stored as 0.0, so NaN never stands for a real reading.
inline bool is_missing(double value) { return std::isnan(value); }

// Month 1..12 -> slot 0..11; a NaN slot means the building has no value for that month.
struct MonthlyValues {
  std::array<double, 12> by_month;
  MonthlyValues() { by_month.fill(kMissing); }

  bool has(int month) const { return !is_missing(by_month[month - 1]); }
  double get(int month) const { return by_month[month - 1]; }
  void set(int month, double value) { by_month[month - 1] = value; }
};

struct BuildingRecord {
  std::string building_id;
  // One slot per value column, in value-column order; missing cells are NaN.
  std::vector<double> values;
  MonthlyValues monthly_values;
};

// 1..12 -> "Jan".."Dec"; any other number -> its decimal text.
std::string month_name(std::uint64_t month);

}  // namespace tuq
