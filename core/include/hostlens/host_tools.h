// What the report and the exporter read of the host beyond the records of
// the Python functions: every process's cheap figures at once, the kernel
// network trace's totals of every process at once, and socket counts by
// protocol and state without owners. Each is one pass over its source, so a
// tool can pick the few processes worth a full record.
#pragma once

#include <cstdint>
#include <vector>

#include "hostlens/result.h"
#include "hostlens/socket.h"

namespace hostlens {

// The figures of one process that need no more than its handle.
struct ProcessSample {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::uint64_t memory_usage = 0;    // working set, bytes
  std::uint64_t processor_time = 0;  // user plus kernel time, nanoseconds
  // When the process started, in 100 ns units of the system's clock; tells
  // two processes that had the same pid apart. 0 when it cannot be read.
  std::uint64_t start_time = 0;

  bool operator==(const ProcessSample&) const = default;
};

// One sample of every process list_processes() would list, in the order
// the system reports their ids. A process is opened with the query right
// alone: the right to read its memory, which the image path needs, is not
// asked for, so on Windows a process that refuses only that right is
// sampled though the list leaves it out.
Result<std::vector<ProcessSample>> sample_processes();

struct ProcessTraffic {
  std::uint32_t pid = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;

  bool operator==(const ProcessTraffic&) const = default;
};

// The TCP byte totals the kernel network trace has counted, for every
// process it counted, by pid; one read of the totals. Starts the trace on
// the process's first call, like process_socket_stats(), without waiting.
std::vector<ProcessTraffic> traffic_by_process();

struct SocketCount {
  SocketProtocol protocol = SocketProtocol::Tcp;
  TcpState state = TcpState::Unknown;  // Unknown for UDP
  std::uint64_t count = 0;

  bool operator==(const SocketCount&) const = default;
};

// How many endpoints each protocol has in each state, read from the tables
// without owners: every TCP state of tcp and tcp6, then UNKNOWN of udp and
// udp6, zero counts included, in that order.
Result<std::vector<SocketCount>> count_sockets();

}  // namespace hostlens
