#include "core/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/progress_line.h"

namespace tuq {
namespace {

constexpr std::string_view kClearLine = "\r\x1b[K";

// The clock is read about this many times per stage with a known total, whatever its size.
constexpr std::uint64_t kChecksPerStage = 1000;
// Units between clock reads when the total is unknown.
constexpr std::uint64_t kUnknownTotalStride = 256;

void write_line(int fd, std::string_view text) {
  // One write() per line, so that concurrent writers on the same terminal cannot split it; only
  // a signal before anything was written makes it try again.
  while (::write(fd, text.data(), text.size()) < 0 && errno == EINTR) {
  }
}

}  // namespace

Progress::Progress() : Progress(STDERR_FILENO, false) {}

Progress::Progress(int fd, bool enabled, std::chrono::nanoseconds min_interval, Now now)
    : fd_(fd), enabled_(enabled), min_interval_(min_interval), now_(std::move(now)) {}

void Progress::enable_if_terminal() {
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  enabled_.store(::isatty(fd_) == 1 && !dumb, std::memory_order_relaxed);
}

void Progress::start(std::string_view stage, std::uint64_t total) {
  if (!enabled()) return;
  stage_ = stage;
  total_ = total;
  stride_ = total == 0 ? kUnknownTotalStride : std::max<std::uint64_t>(1, total / kChecksPerStage);
  started_ = now();
  done_.store(0, std::memory_order_relaxed);
  next_draw_.store((started_ + std::chrono::duration_cast<Clock::duration>(min_interval_))
                       .time_since_epoch()
                       .count(),
                   std::memory_order_relaxed);
}

void Progress::redraw_if_due(std::uint64_t done) {
  const Clock::time_point at = now();
  Clock::rep due = next_draw_.load(std::memory_order_relaxed);
  if (at.time_since_epoch().count() < due) return;
  // Of the threads that find the line due, the one that moves the deadline draws.
  const Clock::rep next =
      (at + std::chrono::duration_cast<Clock::duration>(min_interval_)).time_since_epoch().count();
  if (!next_draw_.compare_exchange_strong(due, next, std::memory_order_relaxed)) return;
  // With a short interval a slow write could still overlap the next winner's.
  if (drawing_.exchange(true, std::memory_order_acquire)) return;
  draw(done, at);
  drawing_.store(false, std::memory_order_release);
}

void Progress::draw(std::uint64_t done, Clock::time_point at) {
  std::string line = progress_line(stage_, done, total_, at - started_);
  // A line wider than the terminal would wrap, and the carriage return could no longer
  // overwrite it.
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col) {
    line.resize(size.ws_col - 1u);
  }
  std::string text;
  text.reserve(line.size() + 8);
  text += '\r';
  text += line;
  text += "\x1b[K";
  write_line(fd_, text);
  drawn_.store(true, std::memory_order_relaxed);
}

void Progress::finish() {
  if (!enabled()) return;
  if (drawn_.exchange(false, std::memory_order_relaxed)) write_line(fd_, kClearLine);
  stage_.clear();
  total_ = 0;
  stride_ = kIdleStride;
  done_.store(0, std::memory_order_relaxed);
}

Progress& progress() {
  static Progress instance;
  return instance;
}

}  // namespace tuq
