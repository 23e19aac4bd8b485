#pragma once
// A typical-days run's hour columns ("Dec-Feb weekday 08") read back as typical days, and
// folded into the one mean day the hour-of-day labels and charts show.

#include <string>
#include <utility>
#include <vector>

namespace tuq::cli {

struct HourValues {
  std::vector<std::string> hours;  // "00".."23", or the columns as they were
  std::vector<double> values;      // parallel; NaN for an hour no column gives
};

// The mean week's day of a typical-days run: per hour, the mean of its typical days (a weekday
// weighing 5, a weekend day 2, seasons alike), over the typical days that have the hour. Columns
// of any other run are returned as they are.
HourValues mean_day(const std::vector<std::string>& columns, const std::vector<double>& values);

// The typical days of a typical-days run, in column order, each with its 24 values (NaN: no
// column); empty for any other run.
std::vector<std::pair<std::string, std::vector<double>>> typical_days(
    const std::vector<std::string>& columns, const std::vector<double>& values);

}  // namespace tuq::cli
