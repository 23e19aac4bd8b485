#pragma once
// Small multiples of the clusters' typical days: one chart per cluster, the hours of the day
// across, one line per typical day (a colour per season, weekdays solid, weekends dashed), all
// on one share axis so that the clusters compare at a glance.

#include <string>
#include <vector>

#include "report/report_input.h"

namespace tuq::report {

// Whether any cluster carries typical days (a typical-days run).
bool has_typical_days(const std::vector<ClusterReport>& clusters);

// The look of each typical day, from the first cluster that has them.
std::string typical_days_legend(const std::vector<ClusterReport>& clusters);

// One chart per cluster with typical days, in order.
std::string typical_days_charts(const std::vector<ClusterReport>& clusters);

}  // namespace tuq::report
