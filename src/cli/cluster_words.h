#pragma once
// The words the documents give a cluster's rating and its peak month; the analysis carries
// both as numbers.

#include <cstdint>
#include <optional>
#include <string>

namespace tuq::cli {

// "cluster_{rating}": the cluster's key in the result document and its name in the report.
std::string cluster_key(std::uint64_t rating);

// "Jan".."Dec" for months 1-12; "unknown" when the cluster has no month.
std::string peak_month_word(std::optional<int> month);

}  // namespace tuq::cli
