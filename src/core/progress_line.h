#pragma once
// The text of the progress line, apart from the terminal control around it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tuq {

// "Silhouette  37%  about 1m 52s left": the stage, the share done (capped at 100%) and, once
// some work is done and time has passed, the time left at the pace so far. With a total of 0
// the count done stands in for the share.
std::string progress_line(std::string_view stage, std::uint64_t done, std::uint64_t total,
                          std::chrono::nanoseconds elapsed);

// A duration rounded up to whole seconds: "45s", "1m 05s", "2h 03m".
std::string time_left_text(std::chrono::nanoseconds left);

}  // namespace tuq
