/*
 * Turns a month number into its short English name, so 3 gives "Mar" while 13 comes back as "13".
 */
#include "lib/building_record.h"

namespace tuq {

std::string month_name(std::uint64_t month) {
  static constexpr const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month >= 1 && month <= 12) return kNames[month - 1];
  return std::to_string(month);
}

}  // namespace tuq
