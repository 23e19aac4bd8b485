/*
 * Checks that profile_name and profile_of are inverses over the four listed profiles, and that
 * profile_words joins their names into a readable list.
 */
#include "analysis/profile.h"

#include <gtest/gtest.h>

namespace tuq {
namespace {

TEST(ProfileWordsTest, EveryProfileReadsBackFromItsWordAndNothingElseReads) {
  for (const Profile profile :
       {Profile::Size, Profile::Shape, Profile::Daily, Profile::TypicalDays})
    EXPECT_EQ(profile_of(profile_name(profile)), profile) << profile_name(profile);
  // Matching is exact: another case, a trailing blank or a mere beginning such as "typical" for
  // "typical-days" gives no profile.
  for (const char* word : {"", "Size", "shape ", "weekly", "dail", "typical"})
    EXPECT_EQ(profile_of(word), std::nullopt) << word;
  // The lists that help and the messages show.
  EXPECT_EQ(profile_words("or"), "size, shape, daily or typical-days");
  EXPECT_EQ(profile_words("and"), "size, shape, daily and typical-days");
}

}  // namespace
}  // namespace tuq
