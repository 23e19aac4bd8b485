#pragma once
// The coverage table: how much of the year each building's readings cover, so that an annual
// figure summed over fewer months, or a month that looks like a gap, is seen before the groups
// are trusted.

#include <string>

#include "analysis/analysis_result.h"

namespace tuq::cli {

// Header "building_id,cluster_number,months_with_readings,annual_kwh,annual_kwh_complete,
// low_month,low_month_of_median", one row per building in input order: the months 1..12 with a
// reading, their sum, "yes" when that sum covers all twelve ("no" when fewer, empty without
// any), and the month far below the building's others (month_coverage.h) with its share of the
// building's median month to three decimals. Cluster 0: left out of the clustering.
std::string coverage_csv(const AnalysisResult& result);

}  // namespace tuq::cli
