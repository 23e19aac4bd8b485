/*
 * Tests the reduction of standardized features by PCA, from the rule that picks the number of
 * components to the flat picture of the points. Most tests call reduce on seeded random matrices
 * and compare the result and the captured log lines. When PCA cannot be used, reduce still
 * succeeds but hands back its input unchanged, with components left empty. The fit and the
 * projection sit in a PcaRoutine, which lets a test replace either one to force a failure.
 */
#include "analysis/pca.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>

#include "support/log_capture.h"

namespace tuq {
namespace {

using testing::LogCapture;

// The fixed seed makes the values repeatable. Filling through data() follows the storage order,
// not a row and column loop.
FeatureMatrix random_matrix(std::size_t rows, std::size_t cols, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal;
  FeatureMatrix m(rows, cols);
  for (Eigen::Index i = 0; i < m.size(); ++i) m.data()[i] = normal(gen);
  return m;
}

TEST(ComponentCount, WorkedExamples) {
  struct Case {
    std::vector<double> ratios;
    std::size_t features, max_components, expected;
    // The share at which the 90 % rule stopped, before the count is raised or capped. In the first
    // case 0.50 + 0.20 + 0.10 + 0.08 = 0.88 is too little and 0.05 more gives 0.93 at five. In the
    // second, two components reach 0.95 and that is still reported, though the five kept add up to
    // 0.99.
    double reached;
  };
  const std::vector<Case> cases = {
      {{0.50, 0.20, 0.10, 0.08, 0.05, 0.03, 0.02, 0.01, 0.01}, 12, 12, 5, 0.93},
      {{0.60, 0.35, 0.02, 0.01, 0.01, 0.01}, 12, 12, 5, 0.95},  // raised to 5
      {{0.60, 0.35, 0.04, 0.01}, 4, 9, 2, 0.95},                // fewer than 5 features
      {{0.99, 0.01, 0.0, 0.0, 0.0}, 5, 4, 4, 0.99},             // capped
  };
  for (const Case& c : cases) {
    double reached = 0.0;
    EXPECT_EQ(choose_component_count(c.ratios, c.features, c.max_components, reached), c.expected);
    EXPECT_NEAR(reached, c.reached, 1e-12);
  }
}

TEST(Reduce, ReducesToTheChosenComponentsAndLogsTheShare) {
  // The capture must exist before reduce runs, since the test reads the lines logged in between.
  LogCapture log;
  const FeatureMatrix x = random_matrix(200, 8, 1);
  const auto reduced = reduce(x);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->matrix.rows(), 200);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "INFO PCA: Reduced from 8 to " +
                                std::to_string(reduced->matrix.cols()) + " components");
  // Eight features are enough for the minimum of five components to apply.
  EXPECT_GE(reduced->matrix.cols(), 5);
  EXPECT_EQ(reduced->components, static_cast<std::size_t>(reduced->matrix.cols()));
  ASSERT_TRUE(reduced->explained_variance);
  EXPECT_GE(*reduced->explained_variance, 0.9);
  // rfind with position 0 tests for a prefix, so the digits after "0." are left open.
  EXPECT_EQ(log.lines()[1].rfind("INFO PCA: Explained variance ratio: 0.", 0), 0u);
}

TEST(Reduce, ProjectionKeepsTheVarianceOfTheLeadingAxes) {
  // Two strong directions, one weak: the projection's first columns carry the spread.
  FeatureMatrix x = random_matrix(500, 3, 2);
  // Standard deviations of about 10, 5 and 1 give variances near 100, 25 and 1, far enough apart
  // that chance cannot swap the axes.
  x.col(0) *= 10.0;
  x.col(1) *= 5.0;
  auto model = eigen_pca().fit(x, 3);
  ASSERT_TRUE(model);
  const FeatureMatrix y = eigen_pca().project(*model, x);
  const auto variance = [&](Eigen::Index c) {
    return (y.col(c).array() - y.col(c).mean()).square().mean();
  };
  EXPECT_GT(variance(0), variance(1));
  EXPECT_GT(variance(1), variance(2));
  // All three of three possible components are kept, so their shares must add up to the whole.
  EXPECT_NEAR(model->explained_variance_ratio[0] + model->explained_variance_ratio[1] +
                  model->explained_variance_ratio[2],
              1.0, 1e-12);
}

// The fit reads the features a block of rows at a time; its means must carry the bits of the
// whole matrix's column means, which the projection and the documents have always been made
// from. Values far from 0 beside small ones make the order of the additions show.
TEST(Fit, MeansOfRowBlocksEqualTheWholeMatrixMeansBitForBit) {
  // The sizes lie at small counts and just around 4096, with 9001 beyond twice that, so rows left
  // over at the end of a block are covered.
  for (const std::size_t rows : {1, 2, 3, 4, 5, 6, 9, 4095, 4096, 4097, 4102, 9001}) {
    for (const std::size_t cols : {1, 2, 3, 5, 12, 13}) {
      SCOPED_TRACE(::testing::Message() << rows << " x " << cols);
      // cols stays below 31, so each shape gets its own seed.
      FeatureMatrix x = random_matrix(rows, cols, rows * 31 + cols);
      for (std::size_t r = 0; r < rows; r += 3) x.row(static_cast<Eigen::Index>(r)) *= 1e7;
      const auto model = eigen_pca().fit(x, 1);
      ASSERT_TRUE(model);
      const Eigen::RowVectorXd whole = x.colwise().mean();
      // Comparing bit patterns lets no rounding difference pass, and would also tell -0.0 from
      // 0.0.
      for (Eigen::Index j = 0; j < whole.size(); ++j)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(model->mean(j)),
                  std::bit_cast<std::uint64_t>(whole(j)))
            << "column " << j;
    }
  }
}

TEST(Reduce, MoreFeaturesThanSamplesSkips) {
  LogCapture log;
  const FeatureMatrix before = random_matrix(3, 5, 3);
  const auto reduced = reduce(before);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->matrix, before);
  // Empty components are how a caller can tell that the matrix is the input and not a projection.
  EXPECT_FALSE(reduced->components);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"WARN More features (5) than samples (3), skipping PCA",
                                      "INFO Using standardized features directly for clustering"}));
}

// The first fit asks for two components, which a single column cannot supply, so the failure comes
// from the fit itself and not from a check before it.
TEST(Reduce, OneFeatureFailsTheFirstFitOnTheComponentCount) {
  LogCapture log;
  const FeatureMatrix before = random_matrix(10, 1, 4);
  const auto reduced = reduce(before);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->matrix, before);
  EXPECT_FALSE(reduced->components);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"WARN PCA fitting failed: InvalidComponentCount(2), using "
                                      "standardized features directly",
                                      "INFO Using 1 standardized features for clustering"}));
}

TEST(Reduce, SquareMatrixRunsWithAtMostOneComponentFewer) {
  LogCapture log;
  const FeatureMatrix x = random_matrix(4, 4, 5);
  const auto reduced = reduce(x);
  ASSERT_TRUE(reduced);
  // max_components is 3; with fewer than 5 features the 90 % rule alone decides below that.
  EXPECT_LE(reduced->matrix.cols(), 3);
  EXPECT_EQ(log.lines()[0], "INFO PCA: Reduced from 4 to " +
                                std::to_string(reduced->matrix.cols()) + " components");
}

// Fall-backs driven by routines that fail in each possible way.
TEST(Reduce, FallBacksKeepTheStandardisedFeatures) {
  const PcaRoutine real = eigen_pca();
  struct Case {
    const char* name;
    PcaRoutine routine;
    std::vector<std::string> lines;
  };
  // Counts fits for the second case only; the other routines leave it alone. It is captured by
  // reference, so it must outlive the cases.
  int calls = 0;
  const std::vector<Case> cases = {
      {"first fit throws",
       {[](const FeatureRows&, std::size_t) -> std::expected<PcaModel, PcaFitError> {
          throw std::runtime_error("eigen");
        },
        real.project},
       {"WARN PCA fitting panicked (likely NaN in eigenvalue computation), using standardized "
        "features directly",
        "INFO Using 6 standardized features for clustering"}},
      {"second fit fails",
       {[&calls, real](const FeatureRows& x,
                       std::size_t c) -> std::expected<PcaModel, PcaFitError> {
          // Letting the first fit through shows that reduce fits twice, and that a failure of the
          // second is logged as a transformation failure, not a fitting one.
          if (++calls == 2) return std::unexpected(PcaFitError{"DecompositionFailed", "no"});
          return real.fit(x, c);
        },
        real.project},
       {"WARN PCA transformation failed: DecompositionFailed(no), using standardized features "
        "directly",
        "INFO Using 6 standardized features for clustering"}},
      {"projection has two non-finite values",
       {real.fit,
        [real](const PcaModel& model, const FeatureRows& x) {
          FeatureMatrix y = real.project(model, x);
          // The logged index is this flat position in the data. Each bad value gets its own ERROR
          // line, followed by a single warning.
          y.data()[1] = std::numeric_limits<double>::quiet_NaN();  // row-major positions
          y.data()[10] = -std::numeric_limits<double>::infinity();
          return y;
        }},
       {"ERROR NaN or infinite value detected at index 1 in PCA output: NaN",
        "ERROR NaN or infinite value detected at index 10 in PCA output: -inf",
        "WARN Detected invalid values in PCA output, using standardized features directly",
        "INFO Using 6 standardized features for clustering"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const FeatureMatrix before = random_matrix(30, 6, 6);
    const auto reduced = reduce(before, c.routine);
    ASSERT_TRUE(reduced);
    // Exact equality: a fall-back must return the input itself, not a partly transformed copy.
    EXPECT_EQ(reduced->matrix, before);
    EXPECT_FALSE(reduced->components);
    EXPECT_EQ(log.lines(), c.lines);
  }
}

// With no variance to divide by, the share is NaN and cannot reach 90 %, so the count is not cut.
// This is no fall-back: PCA is still reported as done.
TEST(Reduce, NoVarianceAtAllKeepsEveryComponentAndSaysNaN) {
  LogCapture log;
  const FeatureMatrix zero = FeatureMatrix::Zero(5, 3);
  ASSERT_TRUE(reduce(zero));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"INFO PCA: Reduced from 3 to 3 components",
                                                   "INFO PCA: Explained variance ratio: NaN"}));
}

TEST(Reduce, EmptyMatrixFails) {
  LogCapture log;
  const FeatureMatrix empty(5, 0);
  // Having no columns is a real error, unlike the fall-backs above, and it is returned without
  // logging anything.
  EXPECT_EQ(reduce(empty).error().message(), "No features available for PCA");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace tuq

namespace tuq {
namespace {

TEST(PicturePlane, PointsOnALineLieOnTheFirstDirectionAndSmallTablesStayAsTheyAre) {
  // Four points along (1, 2, 2) in three dimensions, with a small spread along (0, 1, -1).
  FeatureMatrix points(4, 3);
  // Both lists sum to zero and their products do too (-0.3 + 0.1 - 0.1 + 0.3), so the centre is
  // (5, 7, 1) and the two directions are exactly the principal ones. The first row is (2, 1.1,
  // -5.1) and lands at -9 on the first axis.
  const double along[] = {-3.0, -1.0, 1.0, 3.0}, across[] = {0.1, -0.1, -0.1, 0.1};
  for (Eigen::Index r = 0; r < 4; ++r)
    points.row(r) << 5 + along[r], 7 + 2 * along[r] + across[r], 1 + 2 * along[r] - across[r];
  const FeatureMatrix plane = picture_plane(points);
  ASSERT_EQ(plane.rows(), 4);
  ASSERT_EQ(plane.cols(), 2);
  for (Eigen::Index r = 0; r < 4; ++r) {
    EXPECT_NEAR(plane(r, 0), 3.0 * along[r], 1e-9);  // |(1, 2, 2)| = 3, its largest part positive
    // Only the size is checked: the two non-zero parts of (0, 1, -1) are equally large, so the
    // largest part does not settle the sign.
    EXPECT_NEAR(std::abs(plane(r, 1)), std::sqrt(2.0) * 0.1, 1e-9);
  }
  // One column, or two rows: the columns as they are.
  FeatureMatrix one(3, 1);
  one << 1, 2, 3;
  EXPECT_EQ(picture_plane(one).col(0), one.col(0));
  // A missing second column is filled with zeros, so the plane still has two columns.
  EXPECT_EQ(picture_plane(one).col(1), Eigen::VectorXd::Zero(3));
  FeatureMatrix two(2, 3);
  two << 1, 2, 3, 4, 5, 6;
  // The values come back as given, neither centred nor rotated.
  EXPECT_EQ(picture_plane(two), two.leftCols(2));
}

}  // namespace
}  // namespace tuq
