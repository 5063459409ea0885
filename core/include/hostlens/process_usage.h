// The I/O counters of one process, and the share of a processor it used
// over a sampling interval.
#pragma once

#include <cstdint>

#include "hostlens/result.h"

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

Result<ProcessIoInfo> process_io(std::uint32_t pid);

// The share of one processor, in percent, that the process used over the
// interval; a first reading that fails returns at once, without the wait.
Result<double> process_cpu_usage(std::uint32_t pid, std::uint64_t sample_milliseconds);

}  // namespace hostlens
