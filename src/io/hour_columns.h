#pragma once
// The hour columns of a table made from meter readings, named and recognised in one place: the
// hours of the mean day ("00".."23") and the hours of each typical day ("Dec-Feb weekday 08").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tuq {

struct HourSlot {
  int hour = 0;                            // 0..23
  std::optional<std::size_t> typical_day;  // 0..TypicalDays::kDays-1; none: the mean day
};

// "07": the column of hour 7 of the mean day.
std::string hour_column_name(int hour);

// The hour (and typical day) a column made from readings holds, or nullopt for any other
// header. The exact inverse of the names above and of TypicalDays::column_name.
std::optional<HourSlot> hour_slot_of_column(std::string_view header);

}  // namespace tuq
