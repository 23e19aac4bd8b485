#pragma once
// Everything a clustering needs to place another building the same way: how its features are
// scaled and projected, the centres and the rating of each centre.

#include <Eigen/Core>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/distance.h"
#include "analysis/feature_matrix.h"
#include "analysis/profile.h"
#include "analysis/standardise.h"

namespace tuq {

struct ModelFeature {
  std::string name;  // the input column; a month column also matches the same month of another year
  Scaling scaling;
};

struct ClusterModel {
  Profile profile = Profile::Size;
  Distance distance = Distance::Chebyshev;  // what the centres were found with
  std::vector<ModelFeature> features;       // in matrix column order
  // Daily and typical-days profiles only: the hour columns whose mean each building's hours are
  // divided by (the hours chosen for the clustering, a superset of the kept features).
  std::vector<std::string> shape_hours;
  // Typical-days profile only: the dates its weekend days included (days since 1970-01-01).
  std::vector<std::int32_t> holidays;
  // The projection onto the principal components; none when the features were clustered as
  // they are.
  std::optional<Eigen::RowVectorXd> pca_mean;
  std::optional<Eigen::MatrixXd> pca_axes;  // features x components
  FeatureMatrix centres;                    // one row per rated cluster, in centre order
  std::vector<std::uint64_t> ratings;       // parallel to the centre rows
};

}  // namespace tuq
