/*
 * Checks that column names resolve to zero-based positions among the value columns, and that a
 * failed lookup lists the names that exist.
 */
#include "io/column_lookup.h"

#include <gtest/gtest.h>

namespace tuq {
namespace {

const std::vector<std::string> kValueColumns = {"01-2024", "floor_area", "annual_consumption"};

TEST(FindValueColumn, ExactNameOnly) {
  EXPECT_EQ(find_value_column(kValueColumns, "floor_area").value(), 1u);
  const auto missing = find_value_column(kValueColumns, "Floor_area");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "Column 'Floor_area' not found in data. Available columns: 01-2024, floor_area, "
            "annual_consumption");
}

TEST(SelectValueColumns, NamesTrimmedEmptyPiecesIgnoredValueColumnOrderKept) {
  // The result follows the order of the value columns, not of the request: annual_consumption is
  // asked for first, yet its position 2 comes after 0.
  EXPECT_EQ(*select_value_columns(" annual_consumption ,, 01-2024", kValueColumns),
            (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(select_value_columns(" , ", kValueColumns).error().message(),
            "No columns given in --columns");
  // A prefix of floor_area is not accepted as a match.
  EXPECT_EQ(select_value_columns("floor", kValueColumns).error().message(),
            "Column 'floor' not found in data. Available columns: 01-2024, floor_area, "
            "annual_consumption");
}

}  // namespace
}  // namespace tuq
