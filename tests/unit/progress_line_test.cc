/*
 * Checks the text of a progress line and of its time left, both computed from plain arguments
 * without a clock or terminal.
 */
#include "core/progress_line.h"

#include <gtest/gtest.h>

namespace tuq {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ProgressLine, ShowsStageShareAndTimeLeftAtThePaceSoFar) {
  struct Case {
    std::uint64_t done, total;
    std::chrono::nanoseconds elapsed;
    std::string expected;
  };
  // The share is rounded down, so 999,999 of 1,000,000 shows 99%, and a count above the total
  // stays at 100%. The case of 10^12 units would need about 3.6e15 seconds, but the estimate stops
  // at 10^9 seconds, which is 277777h 46m.
  const Case cases[] = {
      {37, 100, seconds(66), "Silhouette   37%  about 1m 53s left"},  // 112.4 s rounded up
      {0, 100, seconds(5), "Silhouette    0%"},                       // no pace yet
      {10, 100, seconds(0), "Silhouette   10%"},
      {100, 100, seconds(9), "Silhouette  100%"},
      {250, 100, seconds(9), "Silhouette  100%"},
      {999'999, 1'000'000, seconds(1), "Silhouette   99%  about 1s left"},
      {1, 1'000'000'000'000, seconds(3600), "Silhouette    0%  about 277777h 46m left"},
      {1234, 0, seconds(3), "Silhouette  1234 done"},  // total unknown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_line("Silhouette", c.done, c.total, c.elapsed), c.expected)
        << c.done << "/" << c.total;
  }
}

TEST(ProgressLine, TimeLeftRoundsUpToWholeSecondsMinutesOrHours) {
  struct Case {
    std::chrono::nanoseconds left;
    std::string expected;
  };
  // Rounding up comes before the choice of unit: 59.5 s becomes 60 s and reads "1m 00s". From an
  // hour on the seconds are dropped, so 7385 s, or 2h 3m 5s, reads "2h 03m".
  const Case cases[] = {
      {milliseconds(0), "1s"},          {milliseconds(200), "1s"}, {seconds(45), "45s"},
      {milliseconds(59'500), "1m 00s"}, {seconds(112), "1m 52s"},  {seconds(3600), "1h 00m"},
      {seconds(7385), "2h 03m"},
  };
  for (const Case& c : cases) EXPECT_EQ(time_left_text(c.left), c.expected);
}

}  // namespace
}  // namespace tuq
