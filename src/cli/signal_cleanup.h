#pragma once
// The run's temporary files and the signals that end it. SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE and SIGXFSZ remove the temporary files still registered, then end the process by the
// same signal, so the parent sees what ended the run. A signal that arrives while the outputs
// are being put in place waits until they all are (or all are put back), so that no signal
// leaves a set of outputs half replaced.

#include <string>

namespace tuq::cli {

// Hands `path` to the signal handler, which removes it if a signal ends the run. Returns a
// slot for unregister_temporary, or -1 when none is free or the path is too long (the file is
// then left behind by a signal, and a later writer of the same target removes it).
int register_temporary(const std::string& path);
void unregister_temporary(int slot);

// While alive, the signals above are held back; at its end one that arrived meanwhile ends
// the run. Construct it only where nothing blocks for long. `entered()` is false when a
// signal is already ending the run: the caller must then leave every file alone.
class SignalDeferral {
 public:
  SignalDeferral();
  ~SignalDeferral();
  SignalDeferral(const SignalDeferral&) = delete;
  SignalDeferral& operator=(const SignalDeferral&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

}  // namespace tuq::cli
