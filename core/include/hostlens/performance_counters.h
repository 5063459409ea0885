// Per-processor load, per-disk I/O and processor times, read from the
// performance counters. Every call opens its own query and closes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlens/result.h"

namespace hostlens {

struct CpuTimes {
  std::uint64_t user = 0;    // milliseconds
  std::uint64_t system = 0;  // milliseconds
  std::uint64_t idle = 0;    // milliseconds
  std::uint64_t nice = 0;    // not measured: always 0
  std::uint64_t iowait = 0;  // not measured: always 0
};

struct DiskIoStats {
  std::string device;
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_written = 0;
  std::uint64_t read_time_ms = 0;   // not measured: always 0
  std::uint64_t write_time_ms = 0;  // not measured: always 0
};

// Each query fails with WindowsApi("PdhCollectQueryData failed: ...") when
// a collection fails: what it would answer then (no processors, no disks)
// is no fact of the host.

// The load of every processor instance over the duration, in percent, one
// value per instance except the last (the total).
Result<std::vector<double>> sample_cpu_usage(std::uint64_t duration_ms);

// The I/O figures of every physical disk instance except "_Total", sampled
// over one second.
Result<std::vector<DiskIoStats>> sample_disk_io();

// The cumulative user, privileged and idle time of every processor instance
// except "_Total", in instance order, from one collection.
Result<std::vector<CpuTimes>> read_cpu_times();

}  // namespace hostlens
