// What ends a sampling pause early. The queries that sample (processor
// load, a process's CPU use, disk counters, the host snapshot) pause the
// calling thread between two readings for as long as the caller asked, up
// to 2^64 - 1 milliseconds; a thread that has a check asks it at least every
// kPauseCheckInterval whether to give up the pause.
#pragma once

#include <chrono>

namespace hostlens {

constexpr std::chrono::milliseconds kPauseCheckInterval{100};

class PauseCheck {
 public:
  virtual ~PauseCheck() = default;
  // True when the pause should end now. A pause that ended early leaves the
  // query's answer meaningless: the caller that asked for the check
  // discards it.
  virtual bool interrupted() = 0;
};

// Makes the pauses of the calling thread ask the check, while it lives.
class ScopedPauseCheck {
 public:
  explicit ScopedPauseCheck(PauseCheck& check);
  ScopedPauseCheck(const ScopedPauseCheck&) = delete;
  ScopedPauseCheck& operator=(const ScopedPauseCheck&) = delete;
  ~ScopedPauseCheck();

 private:
  PauseCheck* previous_;
};

}  // namespace hostlens
