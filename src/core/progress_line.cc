#include "core/progress_line.h"

#include <algorithm>
#include <cstdio>

namespace tuq {

std::string time_left_text(std::chrono::nanoseconds left) {
  // Rounded up, so that the estimate never reads 0s while work remains.
  const auto seconds = std::max<long long>(
      1,
      std::chrono::ceil<std::chrono::seconds>(std::max(left, std::chrono::nanoseconds{0})).count());
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%llds", seconds);
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%lldm %02llds", seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lldh %02lldm", seconds / 3600, seconds % 3600 / 60);
  }
  return text;
}

std::string progress_line(std::string_view stage, std::uint64_t done, std::uint64_t total,
                          std::chrono::nanoseconds elapsed) {
  std::string line(stage);
  char number[48];
  if (total == 0) {
    std::snprintf(number, sizeof number, "  %llu done", static_cast<unsigned long long>(done));
    return line + number;
  }
  done = std::min(done, total);
  // Floor, so that 100% shows only when everything is done.
  const auto percent =
      static_cast<unsigned>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
  // Rounding in the division must not show 100% early either.
  std::snprintf(number, sizeof number, "  %3u%%", done < total ? std::min(percent, 99u) : 100u);
  line += number;
  if (done > 0 && done < total && elapsed.count() > 0) {
    const double rate = static_cast<double>(done) / static_cast<double>(elapsed.count());
    // Capped at about 30 years, which keeps the conversion in range after a stall.
    const double nanoseconds = std::min(static_cast<double>(total - done) / rate, 1e18);
    const auto left = std::chrono::nanoseconds{static_cast<long long>(nanoseconds)};
    line += "  about " + time_left_text(left) + " left";
  }
  return line;
}

}  // namespace tuq
