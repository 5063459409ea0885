// The pause between the two samples of a measurement.
#pragma once

#include <cstdint>

#include "hostlens/pause_check.h"

namespace hostlens {

struct SampleDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  bool operator==(const SampleDuration&) const = default;
};

SampleDuration sample_duration_from_ms(std::uint64_t milliseconds);

// Sleeps the calling thread for at least the duration, however long, and
// returns true; or returns false as soon as the thread's pause check (see
// pause_check.h) says so.
bool pause_for(SampleDuration duration);

}  // namespace hostlens
