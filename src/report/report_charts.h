#pragma once
// The charts of the HTML report, each drawn from the report input as a finished <svg> element.

#include <optional>
#include <string>
#include <vector>

#include "report/report_input.h"

namespace tuq::report {

// Mean kWh of every cluster over Jan..Dec, one line each, the peak month marked.
std::string monthly_kwh_chart(const std::vector<ClusterReport>& clusters);
// One small kWh chart per cluster, each on its own scale, so that no cluster lies flat under a
// larger one.
std::string monthly_kwh_small_charts(const std::vector<ClusterReport>& clusters);

// The same lines divided by each cluster's mean month (mean over the months it has); a cluster
// whose mean month is zero has no shape and is left out.
std::string monthly_share_chart(const std::vector<ClusterReport>& clusters);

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
