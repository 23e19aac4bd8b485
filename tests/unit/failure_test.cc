/*
 * Checks that a Failure wrapped around another keeps the inner messages as one flat list of
 * causes, outermost first.
 */
#include "core/failure.h"

#include <gtest/gtest.h>

namespace tuq {

TEST(Failure, WrappingPutsContextOutermost) {
  Failure inner("CSV error", Failure("bad field"));
  Failure outer("Failed to read CSV record", inner);
  EXPECT_EQ(outer.message(), "Failed to read CSV record");
  EXPECT_EQ(outer.causes(), (std::vector<std::string>{"CSV error", "bad field"}));
}

TEST(Failure, FromErrnoCarriesTheSystemText) {
  Failure f = Failure::from_errno("Failed to open input file: x.csv", ENOENT);
  // Fatal on a mismatch, because the next line indexes the first cause.
  ASSERT_EQ(f.causes().size(), 1u);
  EXPECT_EQ(f.causes()[0], "No such file or directory (os error 2)");
}

}  // namespace tuq
