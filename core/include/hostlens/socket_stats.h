// One process's IPv4 TCP connections with the TCP bytes the kernel network
// trace counted for the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostlens/result.h"
#include "hostlens/socket.h"

namespace hostlens {

struct SocketStats {
  std::uint32_t pid = 0;
  std::uint32_t fd = 0;  // always 0
  SocketProtocol protocol = SocketProtocol::Tcp;
  SocketAddress local_addr;                  // always IPv4
  std::optional<SocketAddress> remote_addr;  // absent when the remote port is 0
  std::uint64_t bytes_sent = 0;              // the process's totals on the first row, 0 on others
  std::uint64_t bytes_received = 0;

  bool operator==(const SocketStats&) const = default;
};

// The rows of the IPv4 TCP table that the process owns, in table order,
// whatever their state; the first carries the process's totals (0 and 0
// when it has none). Starts the kernel network trace on the process's first
// call, without waiting for it. Fails only when the table cannot be read
// for want of descriptors or memory.
Result<std::vector<SocketStats>> process_socket_stats(std::uint32_t pid);

// A row in the form it is shown in: names and address texts, a missing
// remote address as the empty text.
struct SocketStatsView {
  std::uint32_t pid = 0;
  std::uint32_t fd = 0;
  std::string_view protocol;
  std::string local_addr;
  std::string remote_addr;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  bool operator==(const SocketStatsView&) const = default;
};

SocketStatsView socket_stats_view(const SocketStats& row);

}  // namespace hostlens
