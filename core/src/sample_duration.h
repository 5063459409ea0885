// The pause between the two samples of a measurement.
#pragma once

#include <cstdint>

namespace hostlens {

struct SampleDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  bool operator==(const SampleDuration&) const = default;
};

SampleDuration sample_duration_from_ms(std::uint64_t milliseconds);

// Sleeps the calling thread for at least the duration. Durations of any size
// are slept without overflow, however long that takes.
void pause_for(SampleDuration duration);

}  // namespace hostlens
