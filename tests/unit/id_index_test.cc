/*
 * Checks that an IdIndex numbers distinct ids from 0 in insertion order and finds them again by id
 * or by number.
 */
#include "io/id_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuq {
namespace {

TEST(IdIndex, NumbersIdsInOrderOfFirstInsertAcrossGrowthAndClear) {
  IdIndex index;
  for (int round = 0; round < 2; ++round) {
    // The explicit length 3 keeps the NUL; cut there, the second id would equal the third.
    std::vector<std::string> ids = {"", std::string("a\0b", 3), "a"};
    // 7919 and 100003 share no factor, so these 5000 ids all differ.
    for (int i = 0; i < 5000; ++i) ids.push_back("B" + std::to_string(i * 7919 % 100003));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto [number, added] = index.insert(ids[i]);
      EXPECT_EQ(number, i);
      EXPECT_TRUE(added);
    }
    ASSERT_EQ(index.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      EXPECT_EQ(index[static_cast<std::uint32_t>(i)], ids[i]);
      const auto [number, added] = index.insert(ids[i]);
      EXPECT_EQ(number, i) << ids[i];
      EXPECT_FALSE(added);
    }
    EXPECT_EQ(index.back(), ids.back());
    index.clear();
    EXPECT_TRUE(index.empty());
  }
}

}  // namespace
}  // namespace tuq
