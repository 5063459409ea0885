// Signals that arrive while a call pauses between two samples. The call
// holds the interpreter lock for the whole pause, so the interpreter cannot
// run a signal handler before the call returns; the pause asks for them at
// least every 100 ms instead (see hostlens/pause_check.h).
#pragma once

#include <Python.h>

#include "hostlens/pause_check.h"

namespace hostlens::binding {

// Runs the handlers of the signals that arrived; when one raises
// (KeyboardInterrupt for Ctrl-C), the pause ends, and raised() tells the
// call to give up its answer and raise that exception. A handler that
// returns lets the pause go on.
class PendingSignals final : public PauseCheck {
 public:
  PendingSignals() : scope_(*this) {}

  bool interrupted() override {
    if (!raised_) raised_ = PyErr_CheckSignals() != 0;
    return raised_;
  }
  bool raised() const { return raised_; }

 private:
  bool raised_ = false;
  ScopedPauseCheck scope_;
};

}  // namespace hostlens::binding
