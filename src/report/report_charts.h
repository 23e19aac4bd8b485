#pragma once
// The charts of the HTML report, each drawn from the report input as a finished <svg> element.

#include <optional>
#include <string>
#include <vector>

#include "report/report_input.h"

namespace tuq::report {

// Whether the clusters carry a mean day (a daily run): then the pattern charts below show the
// 24 hours of the day instead of the months.
bool has_day_patterns(const std::vector<ClusterReport>& clusters);

// The hour a daily cluster peaks at, as its table row and every chart mark it: the highest hour
// of its members' own shares (the shape the clustering compared; of the kWh when it has no
// shares), the earliest of equal highs; none when it has no hours.
std::optional<std::string> peak_hour(const ClusterReport& cluster);

// Mean kWh of every cluster over Jan..Dec (or the hours 00..23), one line each, the peak
// marked: the peak month, or the highest hour.
std::string pattern_kwh_chart(const std::vector<ClusterReport>& clusters);
// One small kWh chart per cluster, each on its own scale, so that no cluster lies flat under a
// larger one.
std::string pattern_kwh_small_charts(const std::vector<ClusterReport>& clusters);

// The same lines divided by each cluster's mean month (mean over the months it has; a cluster
// whose mean month is zero has no shape and is left out), or for hours the mean over the
// members of each one's hours over its own mean hour. Clusters with their members' shares of
// the year (shape runs) draw those instead, and a month that fewer than all members of a cluster
// have is starred on the month axis.
std::string pattern_share_chart(const std::vector<ClusterReport>& clusters);

// Buildings per cluster, one bar each, by rating.
std::string cluster_size_chart(const std::vector<ClusterReport>& clusters);

// Mean silhouette per cluster as a bar, with min..max and the quartiles as a whisker.
std::string cluster_silhouette_chart(const std::vector<ClusterReport>& clusters);

// The (sampled) buildings on the first two components, coloured by rating.
std::string scatter_chart(const ReportInput& input);

// Pearson r of each value column with the ratings: negative bars left of 0, positive right.
std::string correlation_chart(const std::vector<std::pair<std::string, double>>& correlations);

// Silhouette and objective against k, the recommended k marked.
std::string sweep_silhouette_chart(const std::vector<SweepRow>& sweep,
                                   std::optional<std::uint64_t> recommended_k);
std::string sweep_objective_chart(const std::vector<SweepRow>& sweep,
                                  std::optional<std::uint64_t> recommended_k);

}  // namespace tuq::report
