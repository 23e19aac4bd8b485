#include "lib/building_record.h"

#include <algorithm>

namespace tuq {

bool MonthlyValues::empty() const {
  return std::all_of(by_month.begin(), by_month.end(), [](double v) { return is_missing(v); });
}

double MonthlyValues::total() const {
  double sum = 0.0;
  for (double v : by_month)
    if (!is_missing(v)) sum += v;
  return sum;
}

std::string month_name(std::uint64_t month) {
  static constexpr const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month >= 1 && month <= 12) return kNames[month - 1];
  return std::to_string(month);
}

}  // namespace tuq
