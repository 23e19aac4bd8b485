#include "cli/failure_report.h"

#include <gtest/gtest.h>

namespace tuq::cli {
namespace {

// The report's own lines stay; a message's line breaks and controls are written out, so no
// message can add a line of its own.
TEST(FailureReport, LayoutWithMessagesShownVisibly) {
  const struct {
    Failure failure;
    const char* report;
  } cases[] = {
      {Failure("Out of memory"), "Error: Out of memory\n"},
      {Failure("Failed to open input file: a\nError: forged.csv", Failure("No such file")),
       "Error: Failed to open input file: a\\nError: forged.csv\n\nCaused by:\n    No such file\n"},
      {Failure("Failed to perform cluster analysis",
               Failure("Failed to read CSV record", Failure("id \x1b[2J\r\xc2\x9b"))),
       "Error: Failed to perform cluster analysis\n\nCaused by:\n    0: Failed to read CSV "
       "record\n    1: id \\x1b[2J\\r\\u009b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_failure_report(c.failure), c.report);
}

}  // namespace
}  // namespace tuq::cli
