// The socket queries on a given IP Helper, and what they are built from.
#pragma once

#include <cstdint>
#include <vector>

#include "hostlens/socket.h"
#include "platform/iphlpapi.h"

namespace hostlens {

// The state of an IP Helper dwState; 0 and numbers above 12 are Unknown.
TcpState tcp_state_from_mib(std::uint32_t number);

Result<ConnectionsByState> tcp_connections_by_state(platform::IpHelper& api);
Result<ConnectionsByState> udp_sockets_by_state(platform::IpHelper& api);
Result<ConnectionsByState> connections_by_state(platform::IpHelper& api);
Result<ConnectionsByState> connections_of_process(platform::IpHelper& api, std::uint32_t pid);

Result<std::vector<SocketConnection>> list_connections(platform::IpHelper& api);
Result<std::vector<SocketConnection>> list_tcp_connections(platform::IpHelper& api);
Result<std::vector<SocketConnection>> list_udp_sockets(platform::IpHelper& api);

ConnectionFound connection_by_pid(platform::IpHelper& api, std::uint32_t pid);
ConnectionFound connection_by_inode(platform::IpHelper& api, std::uint64_t inode);
ConnectionFound connection_by_local_addr(platform::IpHelper& api, const SocketAddress& address);
ConnectionFound connection_by_remote_addr(platform::IpHelper& api, const SocketAddress& address);
Result<std::vector<SocketConnection>> connections_in_state(platform::IpHelper& api, TcpState state);

Result<SocketStateSummary> socket_state_summary(platform::IpHelper& api);

// The first connection, in group order, that satisfies the predicate.
template <class Predicate>
const SocketConnection* first_connection_where(const ConnectionsByState& groups,
                                               Predicate&& predicate) {
  for (const auto& [state, connections] : groups) {
    for (const SocketConnection& connection : connections) {
      if (predicate(connection)) return &connection;
    }
  }
  return nullptr;
}

// The counts of a grouped reading.
SocketStateSummary summarize_states(const ConnectionsByState& groups);

}  // namespace hostlens
