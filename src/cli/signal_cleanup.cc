#include "cli/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace tuq::cli {
namespace {

constexpr std::array kHandledSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// A slot is claimed, filled, then published (state 2); the handler reads only published
// slots, so it never sees a half-written path.
struct TempSlot {
  std::atomic<int> state{0};  // 0 free, 1 being filled, 2 published
  char path[PATH_MAX];
};
std::array<TempSlot, 16> temp_slots;

// Whether the outputs are being put in place, or a signal handler has begun ending the run.
// The handler runs on whichever thread the signal reaches (an OpenMP worker among them), so
// blocking the signal on the committing thread alone would not hold it back.
enum : int { kIdle = 0, kCommitting = 1, kEnding = 2 };
std::atomic<int> phase{kIdle};
std::atomic<int> deferred_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void remove_temporaries_and_reraise(int signal_number) {
  for (TempSlot& slot : temp_slots)
    if (slot.state.load() == 2) ::unlink(slot.path);
  ::signal(signal_number, SIG_DFL);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  // A signal whose default action does not end the process (none of ours) would land here.
  ::_exit(128 + signal_number);
}

extern "C" void on_signal(int signal_number) {
  int expected = kIdle;
  if (phase.compare_exchange_strong(expected, kEnding))
    remove_temporaries_and_reraise(signal_number);
  if (expected == kCommitting) {
    int none = 0;
    deferred_signal.compare_exchange_strong(none, signal_number);
    return;
  }
  // Another thread is already ending the run; this one waits for the end.
  for (;;) ::pause();
}

void install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal_number : kHandledSignals) {
      struct sigaction current {};
      // A signal the parent chose to ignore (a background job's SIGINT, a SIGPIPE a shell
      // ignores) stays ignored.
      if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        continue;
      struct sigaction action {};
      action.sa_handler = on_signal;
      ::sigemptyset(&action.sa_mask);
      for (const int other : kHandledSignals) ::sigaddset(&action.sa_mask, other);
      action.sa_flags = SA_RESTART;
      ::sigaction(signal_number, &action, nullptr);
    }
  });
}

}  // namespace

int register_temporary(const std::string& path) {
  install_handlers();
  if (path.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < temp_slots.size(); ++i) {
    int expected = 0;
    if (!temp_slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(temp_slots[i].path, path.c_str(), path.size() + 1);
    temp_slots[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void unregister_temporary(int slot) {
  if (slot >= 0) temp_slots[static_cast<std::size_t>(slot)].state.store(0);
}

SignalDeferral::SignalDeferral() {
  install_handlers();
  int expected = kIdle;
  entered_ = phase.compare_exchange_strong(expected, kCommitting);
}

SignalDeferral::~SignalDeferral() {
  if (!entered_) return;
  phase.store(kIdle);
  const int pending = deferred_signal.exchange(0);
  if (pending == 0) return;
  int expected = kIdle;
  if (phase.compare_exchange_strong(expected, kEnding)) remove_temporaries_and_reraise(pending);
}

}  // namespace tuq::cli
