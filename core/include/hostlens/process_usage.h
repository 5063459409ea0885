// The CPU time and I/O counters of one process, and the share of a processor
// it used over a sampling interval.
#pragma once

#include <cstdint>
#include <functional>

#include "hostlens/result.h"
#include "platform/kernel32.h"

namespace hostlens {

struct ProcessIoInfo {
  std::uint32_t pid = 0;
  std::uint64_t read_bytes = 0;
  std::uint64_t write_bytes = 0;
  std::uint64_t read_chars = 0;   // not counted on this platform: always 0
  std::uint64_t write_chars = 0;  // not counted on this platform: always 0
  std::uint64_t read_ops = 0;
  std::uint64_t write_ops = 0;
};

// Kernel plus user time since the process started, in nanoseconds.
Result<std::uint64_t> process_cpu_time(platform::Kernel32& api, std::uint32_t pid);
Result<std::uint64_t> process_cpu_time(std::uint32_t pid);

Result<ProcessIoInfo> process_io(platform::Kernel32& api, std::uint32_t pid);
Result<ProcessIoInfo> process_io(std::uint32_t pid);

// A sampling interval given in milliseconds, split for the sleep.
struct SampleDuration {
  std::uint64_t seconds = 0;
  std::uint64_t nanoseconds = 0;  // below one second
};

SampleDuration split_sample_duration(std::uint64_t milliseconds);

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
Result<double> process_cpu_usage(std::uint32_t pid, std::uint64_t sample_milliseconds);

}  // namespace hostlens
