/*
 * Runs one table of column headers through month_of_column and is_month_column together, so the
 * two must agree on each header about whether it names a month.
 */
#include "io/month_columns.h"

#include <gtest/gtest.h>

#include <optional>

namespace tuq {
namespace {

TEST(MonthColumnsTest, Recognition) {
  const struct {
    const char* header;
    // nullopt marks a header that is no month column. The dash is required but the text after it
    // is free and may be empty: "1-" gives 1, while "12" gives nullopt.
    std::optional<int> month;
  } cases[] = {
      {"01-2024", 1},
      {"1-2024", 1},
      {"12-2023", 12},
      {"010-2024", 10},
      {"1-", 1},
      {"0001-x", 1},
      {"1--", 1},
      {"11-anything at all", 11},
      {"2-2024", std::nullopt},  // months 2..9 need the leading zero
      {"13-2024", std::nullopt},
      {"00-2024", std::nullopt},
      {"0-", std::nullopt},
      {"12", std::nullopt},
      {"Jan-2024", std::nullopt},
      {" 01-2024", std::nullopt},
      {"", std::nullopt},
      {"1a-2024", std::nullopt},
      {"1 -2024", std::nullopt},
      {"-01", std::nullopt},
      {"01_2024", std::nullopt},
      // 2^32 + 1 does not fit in 32 bits, so it is not read as month 1.
      {"04294967297-1", std::nullopt},
      {"100000000000000000001-1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(month_of_column(c.header), c.month) << '"' << c.header << '"';
    EXPECT_EQ(is_month_column(c.header), c.month.has_value()) << '"' << c.header << '"';
  }
}

}  // namespace
}  // namespace tuq
