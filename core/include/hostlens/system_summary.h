// The whole host gathered in one pass: memory, processor, volumes, socket
// counts and connections, processes and per-processor load over a sampling
// interval.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hostlens/cpu_info.h"
#include "hostlens/disk.h"
#include "hostlens/memory.h"
#include "hostlens/process.h"
#include "hostlens/result.h"
#include "hostlens/socket.h"

namespace hostlens {

// What the gathering found, kept as it is shown. The lookups scan the kept
// lists in order and compare texts byte for byte: no parsing, no case
// folding.
struct SystemSummary {
  MemoryInfo memory;
  CpuInfo cpu;
  std::vector<DiskInfo> disks;
  // The total of the reading taken last; the state counts of the first.
  SocketStateSummary socket_summary;
  std::vector<ConnectionView> connections;  // group after group, as listed
  std::vector<ProcessInfo> processes;       // in the order they were listed
  std::vector<double> cpu_usage;

  std::uint64_t process_count() const { return processes.size(); }

  // The first kept process or connection that matches, or null.
  const ProcessInfo* process_by_pid(std::uint32_t pid) const;
  const ConnectionView* connection_by_pid(std::uint32_t pid) const;
  const ConnectionView* connection_by_inode(std::uint64_t inode) const;
  const ConnectionView* connection_by_local_addr(std::string_view text) const;
  const ConnectionView* connection_by_remote_addr(std::string_view text) const;
  // Every kept connection whose state name is the text, in kept order.
  std::vector<ConnectionView> connections_in_state(std::string_view text) const;
};

// Reads memory, processor identification, volumes, the socket-state counts,
// the connections and the processes, samples processor load over the
// duration, and counts the sockets once more. The first query that fails
// stops the gathering with its error; nothing after it runs, the sampling
// pause included.
Result<SystemSummary> gather_system_summary(std::uint64_t duration_ms);

}  // namespace hostlens
