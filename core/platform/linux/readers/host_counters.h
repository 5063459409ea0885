// The cumulative processor and disk figures the performance-counter stand-in
// samples: processor times from /proc/stat, whole-disk I/O from
// /proc/diskstats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostlens::platform::linux_host {

// Clock ticks of one processor (or of all, for "_Total") since boot.
struct ProcessorTicks {
  std::string instance;  // "0", "1", ... or "_Total"
  std::uint64_t user = 0;
  std::uint64_t nice = 0;
  std::uint64_t system = 0;
  std::uint64_t idle = 0;
  std::uint64_t iowait = 0;
  std::uint64_t irq = 0;
  std::uint64_t softirq = 0;
  std::uint64_t steal = 0;

  // see: kernel/sched/cputime.c account_guest_time(): guest time is in user and nice already
  std::uint64_t total() const {
    return user + nice + system + idle + iowait + irq + softirq + steal;
  }
};

// Completed operations and bytes of one whole disk (or of all, for "_Total")
// since boot.
struct DiskCounts {
  std::string instance;  // the device name, or "_Total"
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t bytes_read = 0;
  std::uint64_t bytes_written = 0;
};

// One entry per processor line of /proc/stat in its order, then "_Total"
// from the summary line.
std::vector<ProcessorTicks> parse_proc_stat(std::string_view text);
// nullopt, with errno set, when /proc/stat cannot be read.
std::optional<std::vector<ProcessorTicks>> read_processor_ticks();

// The lines of /proc/diskstats whose device is a whole disk, in their order,
// then "_Total", their sum.
std::vector<DiskCounts> parse_diskstats(std::string_view text,
                                        bool (*is_whole_disk)(std::string_view));
// nullopt, with errno set, when /proc/diskstats is there but cannot be read.
std::optional<std::vector<DiskCounts>> read_disk_counts();

}  // namespace hostlens::platform::linux_host
