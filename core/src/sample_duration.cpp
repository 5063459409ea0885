#include "src/sample_duration.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace hostlens {
namespace {

using Clock = std::chrono::steady_clock;

thread_local PauseCheck* t_pause_check = nullptr;

// A time point holds this many seconds from now, and many more: longer
// pauses are taken in parts of this length.
constexpr std::uint64_t kLongestPartSeconds = std::uint64_t{1} << 32;

// Sleeps until the deadline, asking the thread's check between steps of at
// most the check interval; false when it said to stop.
bool sleep_until(Clock::time_point deadline) {
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return true;
    if (t_pause_check == nullptr) {
      std::this_thread::sleep_until(deadline);
      continue;
    }
    std::this_thread::sleep_until(std::min(deadline, now + kPauseCheckInterval));
    if (Clock::now() < deadline && t_pause_check->interrupted()) return false;
  }
}

}  // namespace

ScopedPauseCheck::ScopedPauseCheck(PauseCheck& check) : previous_(t_pause_check) {
  t_pause_check = &check;
}

ScopedPauseCheck::~ScopedPauseCheck() {
  t_pause_check = previous_;
}

SampleDuration sample_duration_from_ms(std::uint64_t milliseconds) {
  return SampleDuration{milliseconds / 1000,
                        static_cast<std::uint32_t>((milliseconds % 1000) * 1'000'000)};
}

bool pause_for(SampleDuration duration) {
  // The seconds go in parts, so that no count of nanoseconds is ever formed
  // from all of them; the nanoseconds go with the last part.
  std::uint64_t seconds_left = duration.seconds;
  for (;;) {
    const std::uint64_t part = std::min(seconds_left, kLongestPartSeconds);
    seconds_left -= part;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(part);
    if (seconds_left == 0) deadline += std::chrono::nanoseconds(duration.nanoseconds);
    if (!sleep_until(deadline)) return false;
    if (seconds_left == 0) return true;
  }
}

}  // namespace hostlens
