#pragma once
// A plain label for a cluster from its monthly pattern: "winter peak x2.3, Jan", "summer peak
// x1.4, Jul", "step down in Apr", "flat".

#include <string>

#include "analysis/analysis_result.h"

namespace tuq::cli {

// The label of a cluster from its members' mean months; "no months" without any.
std::string cluster_label(const ClusterSummary& summary);

}  // namespace tuq::cli
