#pragma once
// A one-line progress indicator on standard error for long stages, shown only on a terminal.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tuq {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;
  static constexpr std::chrono::nanoseconds kDefaultInterval = std::chrono::milliseconds(100);

  // Disabled, drawing on standard error once enable_if_terminal() finds it to be a terminal.
  Progress();
  // Draws on `fd` when `enabled`, whatever `fd` is. Redraws at most every `min_interval`;
  // `now` replaces the steady clock (tests).
  Progress(int fd, bool enabled, std::chrono::nanoseconds min_interval = kDefaultInterval,
           Now now = {});
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Enables drawing when the descriptor is a terminal that understands the erase sequence (not
  // TERM=dumb). Call before any stage starts.
  void enable_if_terminal();
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

  // Begins a stage of `total` units (0: unknown). The first line shows after the minimum
  // interval, so a quick stage leaves the screen alone. Not concurrent with advance().
  void start(std::string_view stage, std::uint64_t total);
  // Adds `units` finished units; safe from any thread. Costs an atomic add, and now and then a
  // clock read; a branch when disabled.
  void advance(std::uint64_t units) {
    if (!enabled()) return;
    const std::uint64_t before = done_.fetch_add(units, std::memory_order_relaxed);
    if (before / stride_ != (before + units) / stride_) redraw_if_due(before + units);
  }
  // Ends the stage and clears its line. Not concurrent with advance().
  void finish();

  // Units added since start() (tests, logs).
  std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }

 private:
  void redraw_if_due(std::uint64_t done);
  void draw(std::uint64_t done, Clock::time_point now);
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  int fd_;
  std::atomic<bool> enabled_;
  std::chrono::nanoseconds min_interval_;
  Now now_;

  std::string stage_;
  std::uint64_t total_ = 0;
  // The clock is read only when `done` crosses a multiple of this; outside a stage it is too
  // large to be crossed, so a stray advance() draws nothing.
  std::uint64_t stride_ = kIdleStride;
  static constexpr std::uint64_t kIdleStride = ~std::uint64_t{0};
  Clock::time_point started_{};
  std::atomic<std::uint64_t> done_{0};
  std::atomic<Clock::rep> next_draw_{0};  // earliest redraw, in clock ticks
  std::atomic<bool> drawing_{false};      // one drawer at a time; the others skip
  std::atomic<bool> drawn_{false};        // a line is on screen
};

// The process-wide indicator, disabled until the front end calls enable_if_terminal().
Progress& progress();

}  // namespace tuq
