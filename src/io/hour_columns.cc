/*
 * Makes the two-digit names of hours and reads headers back into an hour, with a typical day when
 * a day name stands before it.
 */
#include "io/hour_columns.h"

#include <fmt/format.h>

#include "io/typical_days.h"

namespace tuq {
namespace {

// "00".."23" -> 0..23; anything else (one digit, a sign, 24) -> nullopt.
std::optional<int> two_digit_hour(std::string_view text) {
  if (text.size() != 2 || text[0] < '0' || text[0] > '2' || text[1] < '0' || text[1] > '9')
    return std::nullopt;
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  // The digit test above lets 24 to 29 through; they are turned away here.
  return hour <= 23 ? std::optional<int>(hour) : std::nullopt;
}

}  // namespace

std::string hour_column_name(int hour) { return fmt::format("{:02}", hour); }

std::optional<HourSlot> hour_slot_of_column(std::string_view header) {
  if (const auto hour = two_digit_hour(header)) return HourSlot{*hour, std::nullopt};
  // A day name has spaces of its own, so the last one splits: "Dec-Feb weekday 08" gives "Dec-Feb
  // weekday" and hour 8.
  const std::size_t space = header.rfind(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto hour = two_digit_hour(header.substr(space + 1));
  if (!hour) return std::nullopt;
  const std::string_view day = header.substr(0, space);
  for (std::size_t d = 0; d < TypicalDays::kDays; ++d)
    if (day == TypicalDays::day_name(d)) return HourSlot{*hour, d};
  return std::nullopt;
}

}  // namespace tuq
