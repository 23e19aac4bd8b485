#include "cli/typical_day_hours.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace tuq::cli {
namespace {

struct TypicalHour {
  std::string_view day;  // "Dec-Feb weekday"
  int hour = 0;
  bool weekend = false;
};

// "Dec-Feb weekday 08" -> its day and hour; none for a column of another run.
std::optional<TypicalHour> typical_hour_of(std::string_view column) {
  const std::size_t space = column.rfind(' ');
  if (space == std::string_view::npos || column.size() != space + 3) return std::nullopt;
  const char tens = column[space + 1], ones = column[space + 2];
  if (tens < '0' || tens > '2' || ones < '0' || ones > '9') return std::nullopt;
  const int hour = (tens - '0') * 10 + (ones - '0');
  const std::string_view day = column.substr(0, space);
  const bool weekend = day.ends_with(" weekend");
  if (hour > 23 || !(weekend || day.ends_with(" weekday"))) return std::nullopt;
  return TypicalHour{day, hour, weekend};
}

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

}  // namespace

HourValues mean_day(const std::vector<std::string>& columns, const std::vector<double>& values) {
  double sum[24] = {}, weight[24] = {};
  bool typical = false;
  for (std::size_t c = 0; c < columns.size() && c < values.size(); ++c) {
    const auto at = typical_hour_of(columns[c]);
    if (!at) return HourValues{columns, values};
    typical = true;
    if (!std::isfinite(values[c])) continue;
    const double days = at->weekend ? 2.0 : 5.0;
    sum[at->hour] += days * values[c];
    weight[at->hour] += days;
  }
  if (!typical) return HourValues{columns, values};
  HourValues day;
  for (int h = 0; h < 24; ++h) {
    day.hours.push_back(fmt::format("{:02}", h));
    day.values.push_back(weight[h] > 0.0 ? sum[h] / weight[h] : kMissing);
  }
  return day;
}

std::vector<std::pair<std::string, std::vector<double>>> typical_days(
    const std::vector<std::string>& columns, const std::vector<double>& values) {
  std::vector<std::pair<std::string, std::vector<double>>> days;
  for (std::size_t c = 0; c < columns.size() && c < values.size(); ++c) {
    const auto at = typical_hour_of(columns[c]);
    if (!at) return {};
    if (days.empty() || days.back().first != at->day)
      days.emplace_back(std::string(at->day), std::vector<double>(24, kMissing));
    days.back().second[static_cast<std::size_t>(at->hour)] = values[c];
  }
  return days;
}

}  // namespace tuq::cli
