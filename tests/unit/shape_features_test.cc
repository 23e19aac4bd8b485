#include "analysis/shape_features.h"

#include <gtest/gtest.h>

#include "support/table_builder.h"

namespace tuq {
namespace {

using testing::make_table;

// Shapes reach K-means as they are: a constant column, two columns that move together and a
// quiet column with a tiny spread are all kept unscaled, where standardisation would drop the
// first two and blow the third up to the peak's weight. Only a column without any value goes.
TEST(ShapeFeatures, KeepEveryColumnWithAValueUnscaledAndFillTheGapsWithTheColumnMean) {
  const BuildingTable shapes = make_table({"peak", "constant", "twin", "quiet", "empty"},
                                          {{"A", {2.0, 1.0, 4.0, 1.001, kMissing}},
                                           {"B", {0.5, 1.0, 1.0, 0.999, kMissing}},
                                           {"C", {kMissing, 1.0, 2.5, 1.0, kMissing}}});
  const Features features = shape_features(shapes, {0, 1, 2, 3, 4});
  EXPECT_EQ(features.kept, (std::vector<std::size_t>{0, 1, 2, 3}));
  ASSERT_EQ(features.removed.size(), 1u);
  EXPECT_EQ(features.removed[0].column, 4u);
  EXPECT_EQ(features.removed[0].reason, "no variance");

  const FeatureMatrix matrix =
      standardised_rows(shapes, features.kept, features.scaling).materialise();
  FeatureMatrix expected(3, 4);
  expected << 2.0, 1.0, 4.0, 1.001,  //
      0.5, 1.0, 1.0, 0.999,          //
      1.25, 1.0, 2.5, 1.0;           // C's missing peak is the mean of A's and B's
  EXPECT_TRUE(matrix.isApprox(expected, 1e-15)) << matrix;
}

}  // namespace
}  // namespace tuq
