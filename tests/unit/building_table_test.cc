#include "lib/building_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace tuq {
namespace {

using testing::building;

// Slots as text so that missing (NaN) cells compare: "-" marks a missing slot.
std::string text(std::span<const double> values) {
  std::string out;
  for (double v : values) out += (is_missing(v) ? std::string("-") : std::to_string(int(v))) + " ";
  return out;
}
std::string months(const MonthlyView& view) {
  std::string out;
  for (int m = 1; m <= 12; ++m) out += view.has(m) ? std::to_string(int(view.get(m))) + " " : "- ";
  return out;
}

TEST(BuildingTable, RecordsOfDifferentWidthsArePaddedAndKeepTheirMonths) {
  BuildingRecord with_months = building("m", {7});
  with_months.monthly_values.set(2, 20);
  with_months.monthly_values.set(12, 5);
  BuildingTable table;
  table.append(building("a", {}));
  table.append(with_months);
  table.append(building("long", {1, kMissing, 3}));  // widens the rows already stored
  table.append(building("", {4}));

  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table.width(), 3u);
  const std::vector<std::string> expected = {"- - - ", "7 - - ", "1 - 3 ", "4 - - "};
  std::size_t r = 0;
  for (const BuildingView row : table) EXPECT_EQ(text(row.values), expected[r++]);
  EXPECT_EQ(table.building_id(0), "a");
  EXPECT_EQ(table.building_id(1), "m");
  EXPECT_EQ(table.building_id(2), "long");
  EXPECT_EQ(table.building_id(3), "");
  EXPECT_EQ(months(table.monthly(1)), "- 20 - - - - - - - - - 5 ");
  EXPECT_EQ(table.monthly(1).total(), 25.0);
  EXPECT_TRUE(table.monthly(2).empty());
  EXPECT_EQ(table.monthly(2).total(), 0.0);
}

TEST(BuildingTable, MonthColumnsGiveTheLastPresentSlotOfEachMonth) {
  // Slots: Jan, (none), Jan again, Mar.
  const std::vector<int> month_of_slot = {1, 0, 1, 3};
  BuildingTable table = BuildingTable::with_month_columns(month_of_slot);
  const struct {
    std::vector<double> values;
    std::string months;
  } cases[] = {
      {{1, 9, 2, 3}, "2 - 3 - - - - - - - - - "},
      {{1, 9, kMissing, kMissing}, "1 - - - - - - - - - - - "},
      {{kMissing, 9, kMissing, kMissing}, "- - - - - - - - - - - - "},
  };
  for (const auto& c : cases) {
    const BuildingTable::RowSlots slots = table.open_row();
    EXPECT_TRUE(slots.months.empty());  // nothing stored beside the values
    std::copy(c.values.begin(), c.values.end(), slots.values.begin());
    table.commit_row("b");
  }
  for (std::size_t r = 0; r < table.size(); ++r)
    EXPECT_EQ(months(table.monthly(r)), cases[r].months) << r;
  EXPECT_EQ(table.monthly(0).total(), 5.0);
  EXPECT_TRUE(table.monthly(2).empty());
}

TEST(BuildingTable, UncommittedRowIsReusedWithFreshSlots) {
  BuildingTable table(2);
  auto dropped = table.open_row();
  dropped.values[0] = 5;
  dropped.months[0] = 5;
  EXPECT_EQ(table.size(), 0u);
  const auto kept = table.open_row();
  EXPECT_EQ(text(kept.values), "- - ");
  EXPECT_TRUE(is_missing(kept.months[0]));
  kept.values[1] = 8;
  table.commit_row("k");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(text(table.values(0)), "- 8 ");
  EXPECT_EQ(table.value(0, 1), 8.0);
}

// Enough rows to pass several growth steps, over and beyond a reservation, in both layouts.
TEST(BuildingTable, GrowthCopyAndMoveKeepEveryRow) {
  constexpr std::size_t kRows = 40'000;
  for (const bool month_columns : {false, true}) {
    const std::vector<int> month_of_slot = {0, 0, 0, 0, 0, 0, 0, 12};
    BuildingTable table =
        month_columns ? BuildingTable::with_month_columns(month_of_slot) : BuildingTable(8);
    table.reserve(kRows / 3, 10);
    for (std::size_t r = 0; r < kRows; ++r) {
      const auto slots = table.open_row();
      for (std::size_t j = 0; j < 8; ++j) slots.values[j] = double(r * 8 + j);
      if (!slots.months.empty()) slots.months[11] = double(r * 8 + 7);
      table.commit_row("B" + std::to_string(r));
    }
    const BuildingTable copy = table;
    const BuildingTable moved = std::move(table);
    EXPECT_TRUE(table.empty());
    for (const BuildingTable* t : {&copy, &moved}) {
      ASSERT_EQ(t->size(), kRows);
      for (std::size_t r = 0; r < kRows; r += 997) {
        EXPECT_EQ(t->building_id(r), "B" + std::to_string(r));
        EXPECT_EQ(t->value(r, 0), double(r * 8));
        EXPECT_EQ(t->monthly(r).get(12), double(r * 8 + 7));
      }
      EXPECT_EQ(t->building_id(kRows - 1), "B" + std::to_string(kRows - 1));
      EXPECT_EQ(t->values(kRows - 1)[7], double(kRows * 8 - 1));
    }
  }
}

}  // namespace
}  // namespace tuq
