// The CPU time and I/O counters of one process through a given kernel32,
// and the arithmetic of a CPU-usage sample.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "hostlens/process_usage.h"
#include "platform/kernel32.h"
#include "src/sample_duration.h"

namespace hostlens {

struct ProcessTimes {
  std::uint64_t creation = 0;        // 100 ns units of the system's clock
  std::uint64_t processor_time = 0;  // kernel plus user time, nanoseconds
};

// The times of an open process; nullopt when GetProcessTimes fails.
std::optional<ProcessTimes> read_process_times(platform::Kernel32& api, win::HANDLE process);

// Kernel plus user time since the process started, in nanoseconds.
Result<std::uint64_t> process_cpu_time(platform::Kernel32& api, std::uint32_t pid);

Result<ProcessIoInfo> process_io(platform::Kernel32& api, std::uint32_t pid);

// The share of one processor, in percent, that CPU times t1 and t2 (in
// nanoseconds) taken the given interval apart stand for; 0 for an empty
// interval or a clock that went backwards. Not clamped: two busy processors
// give about 200.
double cpu_usage_percent(std::uint64_t t1, std::uint64_t t2, SampleDuration interval);

// Waits at least the interval; an empty interval only yields the processor.
void sleep_for_sample(SampleDuration interval);

using SampleSleep = std::function<void(SampleDuration)>;

// Reads the CPU time, sleeps for the interval, reads it again and returns
// the percentage. A first reading that fails returns at once, without the
// sleep. No process handle is held during the sleep.
Result<double> process_cpu_usage(platform::Kernel32& api, std::uint32_t pid,
                                 std::uint64_t sample_milliseconds, const SampleSleep& sleep);

}  // namespace hostlens
