/*
 * Checks a table that stores one row of value slots per building and derives monthly values from a
 * slot-to-month map. A row is written in two steps: open_row hands out a span to fill, and
 * commit_row gives it an id and makes it count. The tests follow that path through iteration,
 * through a row dropped before its commit, and through growth, copy and move. Missing slots are
 * NaN, which never equals itself, so rows are compared as text.
 */
#include "io/building_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tuq {
namespace {

// Slots as text so that missing (NaN) cells compare: "-" marks a missing slot.
std::string text(std::span<const double> values) {
  std::string out;
  // The missing test must come first, since converting NaN to int is undefined.
  for (double v : values) out += (is_missing(v) ? std::string("-") : std::to_string(int(v))) + " ";
  return out;
}
std::string months(const MonthlyView& view) {
  std::string out;
  // Months count from 1, and get is called only where has reports a value.
  for (int m = 1; m <= 12; ++m) out += view.has(m) ? std::to_string(int(view.get(m))) + " " : "- ";
  return out;
}

TEST(BuildingTable, MonthColumnsGiveTheLastPresentSlotOfEachMonth) {
  // Slots: Jan, (none), Jan again, Mar.
  const std::vector<int> month_of_slot = {1, 0, 1, 3};
  BuildingTable table(month_of_slot);
  const struct {
    const char* id;
    std::vector<double> values;
    // In row a January has slots 0 and 2, so the later value 2 wins, while the 9 belongs to no
    // month. In row m slot 2 is missing, so January falls back to the 1 in slot 0.
    std::string months;
  } cases[] = {
      {"a", {1, 9, 2, 3}, "2 - 3 - - - - - - - - - "},
      {"m", {1, 9, kMissing, kMissing}, "1 - - - - - - - - - - - "},
      {"", {kMissing, 9, kMissing, kMissing}, "- - - - - - - - - - - - "},
  };
  for (const auto& c : cases) {
    const std::span<double> slots = table.open_row();
    EXPECT_EQ(slots.size(), 4u);  // the value slots are all a row stores
    std::copy(c.values.begin(), c.values.end(), slots.begin());
    table.commit_row(c.id);
  }
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table.width(), 4u);
  std::size_t r = 0;
  for (const BuildingView row : table) {
    EXPECT_EQ(row.building_id, cases[r].id) << r;
    EXPECT_EQ(text(row.values), text(cases[r].values)) << r;
    EXPECT_EQ(months(row.monthly_values), cases[r].months) << r;
    ++r;
  }
  EXPECT_EQ(r, 3u);
}

TEST(BuildingTable, UncommittedRowIsReusedWithFreshSlots) {
  const std::vector<int> month_of_slot = {1, 0};
  BuildingTable table(month_of_slot);
  const auto dropped = table.open_row();
  dropped[0] = 5;
  dropped[1] = 6;
  EXPECT_EQ(table.size(), 0u);
  // Opening again without a commit must hand out missing slots, not the 5 and 6 written before.
  const auto kept = table.open_row();
  EXPECT_EQ(text(kept), "- - ");
  kept[1] = 8;
  table.commit_row("k");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(text(table.values(0)), "- 8 ");
  EXPECT_EQ(table.value(0, 1), 8.0);
  EXPECT_FALSE(table.monthly(0).has(1));  // the dropped row's January is gone too
}

// Enough rows to pass several growth steps, over and beyond a reservation.
TEST(BuildingTable, GrowthCopyAndMoveKeepEveryRow) {
  constexpr std::size_t kRows = 40'000;
  const std::vector<int> month_of_slot = {0, 0, 0, 0, 0, 0, 0, 12};
  BuildingTable table(month_of_slot);
  table.reserve(kRows / 3, 10);
  for (std::size_t r = 0; r < kRows; ++r) {
    const auto slots = table.open_row();
    // Each cell gets its own number, so a value that lands in the wrong row or slot shows up. The
    // largest, 319999, is exact in a double.
    for (std::size_t j = 0; j < 8; ++j) slots[j] = double(r * 8 + j);
    table.commit_row("B" + std::to_string(r));
  }
  // The copy is taken before the move empties the source, and both must then hold every row.
  const BuildingTable copy = table;
  const BuildingTable moved = std::move(table);
  EXPECT_TRUE(table.empty());
  for (const BuildingTable* t : {&copy, &moved}) {
    ASSERT_EQ(t->size(), kRows);
    // The stride samples rows up to 39880, so the last row is checked separately below.
    for (std::size_t r = 0; r < kRows; r += 997) {
      EXPECT_EQ(t->building_id(r), "B" + std::to_string(r));
      EXPECT_EQ(t->value(r, 0), double(r * 8));
      EXPECT_EQ(t->monthly(r).get(12), double(r * 8 + 7));
    }
    EXPECT_EQ(t->building_id(kRows - 1), "B" + std::to_string(kRows - 1));
    EXPECT_EQ(t->values(kRows - 1)[7], double(kRows * 8 - 1));
  }
}

}  // namespace
}  // namespace tuq
