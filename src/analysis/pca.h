#pragma once
// Principal component analysis of the standardised features, with the fall-backs that keep
// the standardised matrix whenever the reduction cannot be relied on.

#include <Eigen/Core>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/feature_matrix.h"
#include "analysis/feature_rows.h"
#include "core/failure.h"

namespace tuq {

struct PcaModel {
  Eigen::RowVectorXd mean;                       // column means subtracted before projecting
  Eigen::MatrixXd axes;                          // p x components, decreasing variance
  std::vector<double> explained_variance_ratio;  // share of the fit's total, per component
};

// A reported failure of a fit: a kind name and its detail, shown as "Kind(detail)".
struct PcaFitError {
  std::string kind;
  std::string detail;
  std::string describe() const { return kind + "(" + detail + ")"; }
};

// The numeric routine the stage relies on. Tests hand the stage routines that fail, throw or
// produce non-finite projections.
struct PcaRoutine {
  std::function<std::expected<PcaModel, PcaFitError>(const FeatureRows&, std::size_t)> fit;
  // A matrix of every row (FeatureRows::total_rows()); with the rows divided among processes,
  // only this process's rows are set, at their place.
  std::function<FeatureMatrix(const PcaModel&, const FeatureRows&)> project;
};

// Covariance eigen-decomposition with Eigen. A count of 0 or above the column count fails
// with InvalidComponentCount; a decomposition that does not converge with DecompositionFailed.
PcaRoutine eigen_pca();

struct Reduced {
  // The projection, or the standardised features when PCA fell back; with the rows divided
  // among processes, this process's rows.
  FeatureMatrix matrix;
  std::optional<std::size_t> components;     // none when PCA fell back
  std::optional<double> explained_variance;  // share reached by the kept components
  std::optional<PcaModel> model;             // the projection used; none when PCA fell back
  RowShare share;                            // whose rows `matrix` holds
};

// The reduction stage: projects the standardised features onto the principal components, or
// logs why it keeps them as they are. Fails only with "No features available for PCA".
[[nodiscard]] Result<Reduced> reduce(const FeatureRows& standardised,
                                     const PcaRoutine& routine = eigen_pca());

// The rows of `points` on their own first two principal components (centred on their mean,
// each axis's largest coordinate positive): a picture of rows clustered in more dimensions than
// a page has, never what they are clustered by. Fewer than two columns or three rows, or an
// eigen-decomposition that fails: the first two columns as they are (0 for a missing one).
FeatureMatrix picture_plane(const FeatureMatrix& points);

// Number of components kept: the smallest count reaching 90 % of the fit's variance, raised to
// 5 when there are at least 5 features, capped at max_components. `reached` gets the share at
// that count.
std::size_t choose_component_count(const std::vector<double>& ratios, std::size_t features,
                                   std::size_t max_components, double& reached);

}  // namespace tuq
