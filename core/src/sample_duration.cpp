#include "src/sample_duration.h"

#include <chrono>
#include <limits>
#include <thread>

namespace hostlens {

SampleDuration sample_duration_from_ms(std::uint64_t milliseconds) {
  return SampleDuration{milliseconds / 1000,
                        static_cast<std::uint32_t>((milliseconds % 1000) * 1'000'000)};
}

void pause_for(SampleDuration duration) {
  // Whole seconds and the rest are slept apart, so that no count of
  // nanoseconds is ever formed from the seconds.
  using Seconds = std::chrono::duration<std::int64_t>;
  constexpr auto kLongest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (std::uint64_t left = duration.seconds; left > 0;) {
    const std::uint64_t step = std::min(left, kLongest);
    std::this_thread::sleep_for(Seconds(static_cast<std::int64_t>(step)));
    left -= step;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(duration.nanoseconds));
}

}  // namespace hostlens
