// The send and receive queue sizes of one process's IPv4 TCP connections,
// from the extended TCP statistics, with a diagnostic line for every
// statistics call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hostlens/result.h"
#include "hostlens/socket.h"

namespace hostlens {

struct SocketQueueInfo {
  std::uint32_t pid = 0;
  std::uint32_t fd = 0;
  SocketProtocol protocol = SocketProtocol::Tcp;
  SocketAddress local_addr;
  std::optional<SocketAddress> remote_addr;
  TcpState state = TcpState::Unknown;
  std::uint32_t recv_queue_bytes = 0;
  std::uint32_t recv_queue_hiwat = 0;
  std::uint32_t send_queue_bytes = 0;
  std::uint32_t send_queue_hiwat = 0;
};

// One record per IPv4 TCP row of pid, in table order. Never an error: a
// table that cannot be read gives no records, a statistic that cannot be
// read gives a queue size of 0.
Result<std::vector<SocketQueueInfo>> process_socket_queues(std::uint32_t pid);

}  // namespace hostlens
