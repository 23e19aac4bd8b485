/*
 * Lets Progress write to a real pipe or temporary file and checks the bytes that arrive. A stage
 * runs from start() through advance() calls to finish(), and drawn_lines() cuts the output back
 * into single redraws. The redraw interval is a constructor argument, and tests that depend on
 * time also pass in a FakeClock, so no test has to sleep.
 */
#include "core/progress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace tuq {
namespace {

using namespace std::chrono_literals;

// Return to the first column, then erase to the end of the line. A redraw puts its text between
// the two parts, which is why drawn_lines() searches for the part after the "\r".
constexpr std::string_view kClear = "\r\x1b[K";

// A pipe whose read end does not block, for collecting what a Progress wrote.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_ = fds[0], write_ = fds[1];
    ::fcntl(read_, F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(read_);
    ::close(write_);
  }
  int fd() const { return write_; }
  std::string drain() {
    std::string text;
    char buffer[4096];
    // The write end is still open, so an empty pipe does not report end of file; the non-blocking
    // read returns -1 instead, and that ends the loop.
    for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  int read_ = -1, write_ = -1;
};

// A clock that moves only when told to.
struct FakeClock {
  Progress::Clock::time_point now{};
  Progress::Now hook() {
    // The hook holds a pointer to this clock, so the clock must outlive the Progress that uses it
    // and stay in place. The tests declare it first for that reason.
    return [this] { return now; };
  }
};

// The lines drawn: the text after each "\r" up to its erase sequence. Fails the test on any
// other output, such as a line cut in two.
std::vector<std::string> drawn_lines(const std::string& output) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    const auto end = output.find(kClear.substr(1), at);
    // A second "\r" before the erase sequence means that one redraw started inside another.
    if (output[at] != '\r' || end == std::string::npos || output.find('\r', at + 1) < end) {
      ADD_FAILURE() << "not a whole redraw at byte " << at << ": " << output.substr(at, 60);
      break;
    }
    // A bare clear has no text between "\r" and the erase sequence, so it is checked for form but
    // not listed.
    if (end > at + 1) lines.push_back(output.substr(at + 1, end - at - 1));
    // kClear without its "\r" is three bytes long. For "\rAB" and the erase sequence, `end` is 3
    // and the next redraw starts at 6.
    at = end + kClear.size() - 1;
  }
  return lines;
}

TEST(Progress, WritesNothingWhenDisabledOrOutsideAStage) {
  Pipe pipe;
  Progress disabled(pipe.fd(), false, 0ns);
  Progress not_a_terminal(pipe.fd(), false, 0ns);
  // A pipe is not a terminal, so this call must leave the output off.
  not_a_terminal.enable_if_terminal();
  EXPECT_FALSE(not_a_terminal.enabled());
  for (Progress* progress : {&disabled, &not_a_terminal}) {
    progress->start("Silhouette", 10);
    for (int i = 0; i < 10; ++i) progress->advance(1);
    progress->finish();
  }
  EXPECT_EQ(pipe.drain(), "");

  // Enabled, but outside a stage: before the first start() and after finish().
  Progress idle(pipe.fd(), true, 0ns);
  idle.advance(5);
  EXPECT_EQ(pipe.drain(), "");
  idle.start("Loading", 4);
  idle.advance(4);
  idle.finish();
  EXPECT_NE(pipe.drain(), "");
  idle.advance(1);
  EXPECT_EQ(pipe.drain(), "");
}

TEST(Progress, RedrawsStageShareAndTimeLeftThenClearsTheLine) {
  Pipe pipe;
  FakeClock clock;
  Progress progress(pipe.fd(), true, 0ns, clock.hook());
  progress.start("Silhouette", 200);
  // After 10 s, 50 of 200 units are done: 5 a second, so the other 150 need 30 s. After 20 s, 150
  // are done: 7.5 a second, so 50 need 6.7 s, shown as 7.
  clock.now += 10s;
  progress.advance(50);
  clock.now += 10s;
  progress.advance(100);
  clock.now += 5s;
  progress.advance(50);
  EXPECT_EQ(progress.done(), 200u);
  progress.finish();
  const std::string output = pipe.drain();
  EXPECT_EQ(drawn_lines(output),
            (std::vector<std::string>{"Silhouette   25%  about 30s left",
                                      "Silhouette   75%  about 7s left", "Silhouette  100%"}));
  EXPECT_TRUE(output.ends_with(kClear));
  EXPECT_TRUE(output.starts_with("\r"));
}

TEST(Progress, RedrawsAtMostOncePerIntervalAndLeavesQuickStagesAlone) {
  Pipe pipe;
  FakeClock clock;
  Progress progress(pipe.fd(), true, 100ms, clock.hook());

  progress.start("Loading", 1000);
  // The clock moves after each advance, so the last advance happens at 40 ms and finish() at 50
  // ms, both short of the interval.
  for (int i = 0; i < 5; ++i) progress.advance(10), clock.now += 10ms;
  progress.finish();  // done within 100 ms: nothing drawn, nothing to clear
  EXPECT_EQ(pipe.drain(), "");

  progress.start("Clustering", 1000);
  for (int step = 1; step <= 30; ++step) {  // 300 ms in steps of 10 ms
    // Here the clock moves first, so steps 10, 20 and 30 fall exactly on 100, 200 and 300 ms. A
    // redraw is due as soon as the full interval has passed.
    clock.now += 10ms;
    progress.advance(10);
  }
  progress.finish();
  const std::string output = pipe.drain();
  EXPECT_EQ(drawn_lines(output).size(), 3u) << output;  // at 100, 200 and 300 ms
  EXPECT_TRUE(output.ends_with(kClear));
}

TEST(Progress, ConcurrentAdvancesCountEveryUnitAndDrawWholeLines) {
  std::FILE* file = std::tmpfile();  // a file never blocks the drawing threads
  ASSERT_NE(file, nullptr);
  Progress progress(::fileno(file), true, 0ns);
  constexpr int kThreads = 4, kPerThread = 20000;
  progress.start("Silhouette", std::uint64_t{kThreads} * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&progress] {
      for (int i = 0; i < kPerThread; ++i) progress.advance(1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(progress.done(), std::uint64_t{kThreads} * kPerThread);
  progress.finish();

  // Progress writes through the descriptor and the stream itself has buffered nothing, so the
  // position is the number of bytes written.
  std::string output(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  ASSERT_EQ(std::fread(output.data(), 1, output.size(), file), output.size());
  std::fclose(file);
  const auto lines = drawn_lines(output);
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("Silhouette  ")) << line;
    const auto percent = line.find('%');
    ASSERT_NE(percent, std::string::npos) << line;
    // "Silhouette" is ten characters long, and stoi skips the blanks before the number.
    EXPECT_LE(std::stoi(line.substr(10, percent - 10)), 100) << line;
    const std::string rest = line.substr(percent + 1);
    EXPECT_TRUE(rest.empty() || (rest.starts_with("  about ") && rest.ends_with(" left"))) << line;
  }
  EXPECT_TRUE(output.ends_with(kClear));
}

}  // namespace
}  // namespace tuq
