/*
 * Sorts days into typical days, one for each season and day type, names them and their hourly
 * columns, and reads the holidays that count as weekend days. `holidays_in` loads a file and
 * passes its text to `holiday_days`, whose day numbers have the form the constructor takes. Days
 * are counted from 1970-01-01 throughout.
 */
#include "io/typical_days.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "io/timestamp.h"

namespace tuq {
namespace {

constexpr std::array<const char*, TypicalDays::kSeasons> kSeasonNames = {"Dec-Feb", "Mar-May",
                                                                         "Jun-Aug", "Sep-Nov"};
constexpr std::array<const char*, TypicalDays::kDayTypes> kDayTypeNames = {"weekday", "weekend"};

}  // namespace

TypicalDays::TypicalDays(std::vector<std::int32_t> holidays) : holidays_(std::move(holidays)) {
  // `typical_day_of` looks days up by binary search, which needs this order; the list as read may
  // be unsorted and repeat dates.
  std::ranges::sort(holidays_);
  holidays_.erase(std::unique(holidays_.begin(), holidays_.end()), holidays_.end());
}

std::size_t TypicalDays::typical_day_of(std::int32_t day) const {
  int year = 0, month = 0, date = 0;
  civil_from_days(day, year, month, date);
  // 12 % 12 is 0, so December, January and February all give season 0, and March starts season 1.
  const auto season = static_cast<std::size_t>(month % 12 / 3);  // December opens the winter
  // 1970-01-01 was a Thursday: (day + 3) mod 7 counts from Monday.
  const int weekday = ((day + 3) % 7 + 7) % 7;
  const bool weekend = weekday >= 5 || std::ranges::binary_search(holidays_, day);
  return season * kDayTypes + (weekend ? 1 : 0);
}

std::string TypicalDays::day_name(std::size_t typical) {
  return fmt::format("{} {}", kSeasonNames[typical / kDayTypes % kSeasons],
                     kDayTypeNames[typical % kDayTypes]);
}

std::string TypicalDays::column_name(std::size_t column) {
  // Each typical day takes 24 columns in a row, one per hour: column 25 is hour 01 of typical day
  // 1, "Dec-Feb weekend 01".
  return fmt::format("{} {:02}", day_name(column / 24), column % 24);
}

Result<std::vector<std::int32_t>> holiday_days(std::string_view text) {
  std::vector<std::int32_t> days;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The length test keeps out a date with a time, which the parser alone would accept.
    const auto at = line.size() == 10 ? parse_iso_timestamp(line) : std::nullopt;
    if (!at || *at % kMinutesPerDay != 0)
      return fail(fmt::format("Line {} of the holiday list is not a date (YYYY-MM-DD): '{}'",
                              line_number, line.substr(0, 40)));
    // Days stay in file order, duplicates included.
    days.push_back(static_cast<std::int32_t>(*at / kMinutesPerDay));
  }
  return days;
}

Result<std::vector<std::int32_t>> holidays_in(const std::string& path) {
  // A list of dates is small: a larger file is some other file given by mistake.
  constexpr std::streamsize kMaxBytes = 1 << 20;
  const auto failed = [&](std::string_view why) {
    return fail(fmt::format("Failed to read the holiday list '{}': {}", path, why));
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return failed("cannot open it");
  std::string text(static_cast<std::size_t>(kMaxBytes) + 1, '\0');
  // Asks for one byte over the limit, so a file of exactly 1 MiB can be told from a larger one. A
  // shorter file sets the stream's fail bit, so only `bad()` is tested below.
  file.read(text.data(), kMaxBytes + 1);
  if (file.bad()) return failed("cannot read it");
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > static_cast<std::size_t>(kMaxBytes))
    return failed("it is larger than 1 MiB, too large for a list of dates");
  auto days = holiday_days(text);
  if (!days)
    return fail(fmt::format("Failed to read the holiday list '{}'", path), std::move(days.error()));
  return days;
}

}  // namespace tuq
