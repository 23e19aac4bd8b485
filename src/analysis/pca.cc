#include "analysis/pca.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "core/huge_pages.h"
#include "core/log.h"

namespace tuq {
namespace {

constexpr std::size_t kRowBlock = 4096;

std::expected<PcaModel, PcaFitError> fit_by_eigen(const FeatureMatrix& x, std::size_t components) {
  const std::size_t n = x.rows(), p = x.cols();
  if (components == 0 || components > p)
    return std::unexpected(PcaFitError{"InvalidComponentCount", std::to_string(components)});

  PcaModel model;
  model.mean = x.colwise().mean();
  // Centred cross-product accumulated block by block: no centred copy of the whole matrix.
  Eigen::MatrixXd scatter = Eigen::MatrixXd::Zero(p, p);
  for (std::size_t begin = 0; begin < n; begin += kRowBlock) {
    const std::size_t len = std::min(kRowBlock, n - begin);
    const Eigen::MatrixXd block = x.middleRows(begin, len).rowwise() - model.mean;
    scatter.selfadjointView<Eigen::Lower>().rankUpdate(block.transpose());
  }
  scatter.triangularView<Eigen::StrictlyUpper>() = scatter.transpose();

  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(scatter);
  if (solver.info() != Eigen::Success)
    return std::unexpected(PcaFitError{"DecompositionFailed", "eigen solver did not converge"});

  // Eigen sorts ascending; components run in decreasing variance.
  model.axes.resize(p, components);
  std::vector<double> variance(components);
  for (std::size_t c = 0; c < components; ++c) {
    const std::size_t source = p - 1 - c;
    Eigen::VectorXd axis = solver.eigenvectors().col(source);
    // Fix each axis's sign (largest coordinate positive) so the projection is reproducible.
    Eigen::Index largest = 0;
    axis.cwiseAbs().maxCoeff(&largest);
    if (axis(largest) < 0) axis = -axis;
    model.axes.col(c) = axis;
    variance[c] = std::max(0.0, solver.eigenvalues()(source));
  }
  double total = 0.0;
  for (double v : variance) total += v;
  // Without any variance the shares are 0/0: NaN, so no count reaches 90 % and all
  // components are kept.
  model.explained_variance_ratio.resize(components);
  for (std::size_t c = 0; c < components; ++c)
    model.explained_variance_ratio[c] = variance[c] / total;
  return model;
}

FeatureMatrix project_by_model(const PcaModel& model, const FeatureMatrix& x) {
  FeatureMatrix out(x.rows(), model.axes.cols());
  advise_huge_pages(out.data(), sizeof(double) * out.size());
  const std::size_t n = x.rows();
  for (std::size_t begin = 0; begin < n; begin += kRowBlock) {
    const std::size_t len = std::min(kRowBlock, n - begin);
    out.middleRows(begin, len).noalias() =
        (x.middleRows(begin, len).rowwise() - model.mean) * model.axes;
  }
  return out;
}

void log_keeping_features(std::size_t features) {
  log::info("Using {} standardized features for clustering", features);
}

}  // namespace

PcaRoutine eigen_pca() { return {fit_by_eigen, project_by_model}; }

std::size_t choose_component_count(const std::vector<double>& ratios, std::size_t features,
                                   std::size_t max_components, double& reached) {
  double total = 0.0;
  for (double r : ratios) total += r;
  const double threshold = 0.9 * total;
  std::size_t count = 0;
  reached = 0.0;
  for (double r : ratios) {
    reached += r;
    ++count;
    if (reached >= threshold) break;
  }
  if (features >= 5) count = std::max<std::size_t>(count, 5);
  return std::min(count, max_components);
}

Result<Reduced> reduce(FeatureMatrix features, const PcaRoutine& routine) {
  // Falling back hands the standardised features on unchanged.
  const auto keep = [&features] {
    return Reduced{std::move(features), std::nullopt, std::nullopt, std::nullopt};
  };
  const std::size_t n = features.rows(), p = features.cols();
  if (n * p == 0) return fail("No features available for PCA");
  if (p > n) {
    log::warn("More features ({}) than samples ({}), skipping PCA", p, n);
    log::info("Using standardized features directly for clustering");
    return keep();
  }

  const std::size_t max_components = std::max<std::size_t>(std::min(n - 1, p), 2);
  std::expected<PcaModel, PcaFitError> first = std::unexpected(PcaFitError{});
  try {
    first = routine.fit(features, max_components);
  } catch (...) {
    log::warn(
        "PCA fitting panicked (likely NaN in eigenvalue computation), using standardized "
        "features directly");
    log_keeping_features(p);
    return keep();
  }
  if (!first) {
    log::warn("PCA fitting failed: {}, using standardized features directly",
              first.error().describe());
    log_keeping_features(p);
    return keep();
  }

  double reached = 0.0;
  const std::size_t n_components =
      choose_component_count(first->explained_variance_ratio, p, max_components, reached);

  // The second fit and the projection are guarded as well: an abort there would otherwise end
  // the run although the standardised features are still a valid clustering input.
  FeatureMatrix projection;
  std::optional<PcaModel> used;
  try {
    auto second = routine.fit(features, n_components);
    if (!second) {
      log::warn("PCA transformation failed: {}, using standardized features directly",
                second.error().describe());
      log_keeping_features(p);
      return keep();
    }
    projection = routine.project(*second, features);
    used = std::move(*second);
  } catch (const std::exception& e) {
    log::warn("PCA transformation failed: Aborted({}), using standardized features directly",
              e.what());
    log_keeping_features(p);
    return keep();
  } catch (...) {
    log::warn("PCA transformation failed: Aborted(unknown), using standardized features directly");
    log_keeping_features(p);
    return keep();
  }

  bool invalid = false;
  const double* values = projection.data();
  for (Eigen::Index index = 0; index < projection.size(); ++index) {
    if (std::isfinite(values[index])) continue;
    invalid = true;
    log::error("NaN or infinite value detected at index {} in PCA output: {}", index,
               std::isnan(values[index]) ? std::string("NaN") : fmt::format("{}", values[index]));
  }
  if (invalid) {
    log::warn("Detected invalid values in PCA output, using standardized features directly");
    log_keeping_features(p);
    return keep();
  }

  log::info("PCA: Reduced from {} to {} components", p, n_components);
  log::info("PCA: Explained variance ratio: {}",
            std::isnan(reached) ? std::string("NaN") : fmt::format("{:.3f}", reached));
  return Reduced{std::move(projection), n_components, reached, std::move(used)};
}

}  // namespace tuq
