#include "core/process_group.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"

namespace tuq {
namespace {

// A stage that meets at every pass of a loop says one debug line, with its bytes summed and its
// exchanges counted, when the outermost tally ends; outside a tally every exchange says its own.
TEST(SentTallyTest, SaysEachStageOnceWhenTheOutermostTallyEnds) {
  testing::LogCapture log;
  group::log_sent(8, "open the input");
  {
    const group::SentTally outer;
    group::log_sent(10, "k-means sums");
    group::log_sent(0, "seeding rows");
    {
      const group::SentTally inner;
      group::log_sent(5, "k-means sums");
    }
    EXPECT_EQ(log.lines().size(), 1u);
  }
  group::log_sent(3, "cluster labels");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "DEBUG Process 0 of 1 sent 8 bytes (open the input)",
                             "DEBUG Process 0 of 1 sent 15 bytes (k-means sums, 2 exchanges)",
                             "DEBUG Process 0 of 1 sent 0 bytes (seeding rows, 1 exchange)",
                             "DEBUG Process 0 of 1 sent 3 bytes (cluster labels)",
                         }));
}

}  // namespace
}  // namespace tuq
