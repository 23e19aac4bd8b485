#include "analysis/pca.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "analysis/parallel_work.h"
#include "analysis/row_folds.h"
#include "core/huge_pages.h"
#include "core/log.h"

namespace tuq {
namespace {

constexpr std::size_t kRowBlock = 4096;
static_assert(kShareBlockRows % kRowBlock == 0, "a process's rows start at a block");

// Column sums of rows handed in one after another, added in the order Eigen's colwise sum of a
// whole row-major matrix adds them: the columns that fill whole packets start from row 0 and
// take rows 1 to m four at a time, ((a + b) + (c + d)), m being the rows after row 0 rounded
// down to a multiple of four, then the rest one at a time; the rest of the columns take one row at
// a time. The means of the blocks read in turn then carry the bits the held matrix gave, and with
// them the projection and every document.
class ColumnSums {
 public:
  // Sums over `rows` rows, handed in from row `first` on.
  ColumnSums(std::size_t rows, std::size_t cols, std::size_t first = 0)
      : cols_(cols),
        packed_(cols - cols % kPacket),
        grouped_end_(rows == 0 ? 0 : (rows - 1) & ~std::size_t{3}),
        next_(first),
        sum_(cols, 0.0),
        group_(4 * cols, 0.0) {}

  void add(const double* row) {
    const std::size_t i = next_++;
    if (i == 0) {
      std::copy_n(row, cols_, sum_.begin());
      return;
    }
    for (std::size_t j = packed_; j < cols_; ++j) sum_[j] += row[j];
    if (i > grouped_end_) {
      for (std::size_t j = 0; j < packed_; ++j) sum_[j] += row[j];
      return;
    }
    const std::size_t slot = (i - 1) % 4;
    std::copy_n(row, packed_, group_.begin() + static_cast<std::ptrdiff_t>(slot * cols_));
    if (slot != 3) return;
    const double *a = group_.data(), *b = a + cols_, *c = b + cols_, *d = c + cols_;
    for (std::size_t j = 0; j < packed_; ++j) sum_[j] = sum_[j] + ((a[j] + b[j]) + (c[j] + d[j]));
  }

  // What a fold over rows divided among processes carries on: the sums, and the rows of a
  // group of four not yet added.
  std::vector<double>& sums() { return sum_; }
  std::vector<double>& waiting() { return group_; }

  Eigen::RowVectorXd means(std::size_t rows) const {
    Eigen::RowVectorXd mean(static_cast<Eigen::Index>(cols_));
    for (std::size_t j = 0; j < cols_; ++j)
      mean(static_cast<Eigen::Index>(j)) = sum_[j] / static_cast<double>(rows);
    return mean;
  }

 private:
  static constexpr std::size_t kPacket = Eigen::internal::packet_traits<double>::size;
  std::size_t cols_;
  std::size_t packed_;       // columns summed in packets
  std::size_t grouped_end_;  // rows 1 to this one are added four at a time
  std::size_t next_ = 0;
  std::vector<double> sum_;
  std::vector<double> group_;  // the packed columns of up to four rows waiting to be added
};

// Blocks of rows filled together on the threads (computing z-scores from the table is most of
// a pass), then used one after another in row order.
constexpr std::size_t kBlocksABatch = 16;

// Hands every block of rows of `x` to use(block, rows) in row order.
template <class Use>
void for_each_block(const FeatureRows& x, Use&& use) {
  const std::size_t n = x.rows(), p = x.cols();
  const std::size_t blocks = (n + kRowBlock - 1) / kRowBlock;
  const bool parallel = worth_threads(n * p);
  // Allocated here: an exception must not leave a parallel region.
  std::vector<FeatureMatrix> held(parallel ? kBlocksABatch : 1,
                                  FeatureMatrix(static_cast<Eigen::Index>(std::min(kRowBlock, n)),
                                                static_cast<Eigen::Index>(p)));
  for (std::size_t first = 0; first < blocks; first += held.size()) {
    const std::size_t count = std::min(held.size(), blocks - first);
#pragma omp parallel for schedule(static) if (parallel)
    for (std::size_t b = 0; b < count; ++b) {
      const std::size_t begin = (first + b) * kRowBlock;
      x.read(begin, std::min(kRowBlock, n - begin), held[b]);
    }
    for (std::size_t b = 0; b < count; ++b) {
      const std::size_t begin = (first + b) * kRowBlock;
      use(std::as_const(held[b]), std::min(kRowBlock, n - begin));
    }
  }
}

std::expected<PcaModel, PcaFitError> fit_by_eigen(const FeatureRows& x, std::size_t components) {
  const std::size_t n = x.total_rows(), p = x.cols();
  if (components == 0 || components > p)
    return std::unexpected(PcaFitError{"InvalidComponentCount", std::to_string(components)});

  // Rows divided among processes start at a multiple of the block: each process reads the
  // blocks one process would, and passes the sums on in row order.
  PcaModel model;
  ColumnSums sums(n, p, x.share().first);
  fold_rows_in_order(
      x.share(), "feature means",
      [&] {
        for_each_block(x, [&](const FeatureMatrix& rows, std::size_t len) {
          for (std::size_t r = 0; r < len; ++r) sums.add(rows.data() + r * p);
        });
      },
      sums.sums(), sums.waiting());
  model.mean = sums.means(n);
  // Centred cross-product accumulated block by block: no centred copy of the whole matrix.
  Eigen::MatrixXd scatter =
      Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(p));
  fold_rows_in_order(
      x.share(), "feature covariance",
      [&] {
        for_each_block(x, [&](const FeatureMatrix& rows, std::size_t len) {
          const Eigen::MatrixXd block =
              rows.topRows(static_cast<Eigen::Index>(len)).rowwise() - model.mean;
          scatter.selfadjointView<Eigen::Lower>().rankUpdate(block.transpose());
        });
      },
      scatter);
  scatter.triangularView<Eigen::StrictlyUpper>() = scatter.transpose();

  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(scatter);
  if (solver.info() != Eigen::Success)
    return std::unexpected(PcaFitError{"DecompositionFailed", "eigen solver did not converge"});

  // Eigen sorts ascending; components run in decreasing variance.
  model.axes.resize(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(components));
  std::vector<double> variance(components);
  for (std::size_t c = 0; c < components; ++c) {
    const auto source = static_cast<Eigen::Index>(p - 1 - c);
    Eigen::VectorXd axis = solver.eigenvectors().col(source);
    // Fix each axis's sign (largest coordinate positive) so the projection is reproducible.
    Eigen::Index largest = 0;
    axis.cwiseAbs().maxCoeff(&largest);
    if (axis(largest) < 0) axis = -axis;
    model.axes.col(static_cast<Eigen::Index>(c)) = axis;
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

// Blocks are projected on the threads, each into its own rows of the output: a row's
// coordinates do not depend on which thread computed them.
// Rows divided among processes stay divided: each process projects its own.
FeatureMatrix project_by_model(const PcaModel& model, const FeatureRows& x) {
  const std::size_t n = x.rows(), p = x.cols();
  FeatureMatrix out(static_cast<Eigen::Index>(n), model.axes.cols());
  advise_huge_pages(out.data(), sizeof(double) * static_cast<std::size_t>(out.size()));
  const std::size_t blocks = (n + kRowBlock - 1) / kRowBlock;
  const bool parallel = worth_threads(n * p * static_cast<std::size_t>(model.axes.cols()));
  // Allocated here: an exception must not leave a parallel region.
  std::vector<FeatureMatrix> held(parallel ? max_threads() : 1,
                                  FeatureMatrix(static_cast<Eigen::Index>(std::min(kRowBlock, n)),
                                                static_cast<Eigen::Index>(p)));
#pragma omp parallel for schedule(static) if (parallel)
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t begin = b * kRowBlock, len = std::min(kRowBlock, n - begin);
    FeatureMatrix& mine = held[thread_number()];
    x.read(begin, len, mine);
    const FeatureMatrix& rows = mine;
    out.middleRows(static_cast<Eigen::Index>(begin), static_cast<Eigen::Index>(len)).noalias() =
        (rows.topRows(static_cast<Eigen::Index>(len)).rowwise() - model.mean) * model.axes;
  }
  return out;
}

// Says where the projection holds a NaN or an infinity, at its index in the matrix of every row
// (row-major); with the rows divided, every process's in row order, and every process answers
// alike.
bool has_invalid_values(const FeatureMatrix& projection, const RowShare& share) {
  std::string invalid;  // index, then value, of each
  const double* values = projection.data();
  const auto offset = static_cast<std::uint64_t>(share.first * projection.cols());
  for (Eigen::Index index = 0; index < projection.size(); ++index) {
    if (std::isfinite(values[index])) continue;
    const std::uint64_t at = offset + static_cast<std::uint64_t>(index);
    invalid.append(reinterpret_cast<const char*>(&at), sizeof at);
    invalid.append(reinterpret_cast<const char*>(&values[index]), sizeof(double));
  }
  if (share.divided) {
    std::vector<std::string> each = group::gather_each(invalid, "invalid projections");
    invalid.clear();
    for (const std::string& part : each) invalid += part;
  }
  constexpr std::size_t kEntry = sizeof(std::uint64_t) + sizeof(double);
  for (std::size_t at = 0; at + kEntry <= invalid.size(); at += kEntry) {
    std::uint64_t index = 0;
    double value = 0.0;
    std::memcpy(&index, invalid.data() + at, sizeof index);
    std::memcpy(&value, invalid.data() + at + sizeof index, sizeof value);
    log::error("NaN or infinite value detected at index {} in PCA output: {}", index,
               std::isnan(value) ? std::string("NaN") : fmt::format("{}", value));
  }
  return !invalid.empty();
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

Result<Reduced> reduce(const FeatureRows& features, const PcaRoutine& routine) {
  // Falling back hands the standardised features on unchanged. Either way, rows divided among
  // processes stay divided.
  const auto keep = [&features] {
    return Reduced{features.materialise(), std::nullopt, std::nullopt, std::nullopt,
                   features.share()};
  };
  const std::size_t n = features.total_rows(), p = features.cols();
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

  if (has_invalid_values(projection, features.share())) {
    log::warn("Detected invalid values in PCA output, using standardized features directly");
    log_keeping_features(p);
    return keep();
  }

  log::info("PCA: Reduced from {} to {} components", p, n_components);
  log::info("PCA: Explained variance ratio: {}",
            std::isnan(reached) ? std::string("NaN") : fmt::format("{:.3f}", reached));
  return Reduced{std::move(projection), n_components, reached, std::move(used), features.share()};
}

FeatureMatrix picture_plane(const FeatureMatrix& points) {
  const Eigen::Index n = points.rows(), p = points.cols();
  FeatureMatrix plane = FeatureMatrix::Zero(n, 2);
  for (Eigen::Index c = 0; c < std::min<Eigen::Index>(p, 2); ++c) plane.col(c) = points.col(c);
  if (p < 2 || n < 3) return plane;
  const Eigen::RowVectorXd mean = points.colwise().mean();
  const Eigen::MatrixXd centred = points.rowwise() - mean;
  const Eigen::MatrixXd scatter = centred.transpose() * centred;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(scatter);
  if (solver.info() != Eigen::Success) return plane;
  for (Eigen::Index c = 0; c < 2; ++c) {
    Eigen::VectorXd axis = solver.eigenvectors().col(p - 1 - c);
    Eigen::Index largest = 0;
    axis.cwiseAbs().maxCoeff(&largest);
    if (axis(largest) < 0) axis = -axis;
    plane.col(c) = centred * axis;
  }
  return plane;
}

}  // namespace tuq
