// Finding connections: every one of a table, the first one with an owner,
// an inode or an address, and all of one state.
#include <utility>

#include "platform/host.h"
#include "src/socket.h"

namespace hostlens {
namespace {

using Reader = Result<ConnectionsByState> (*)(platform::IpHelper&);

Result<std::vector<SocketConnection>> flattened(platform::IpHelper& api, Reader read) {
  auto groups = read(api);
  if (!groups.ok()) return groups.error();
  return flatten_connections(std::move(groups).value());
}

template <class Predicate>
ConnectionFound first_connection_in(const Result<ConnectionsByState>& groups,
                                    Predicate&& predicate) {
  if (!groups.ok()) return groups.error();
  const SocketConnection* found = first_connection_where(groups.value(), predicate);
  return found == nullptr ? std::optional<SocketConnection>() : std::optional(*found);
}

template <class Predicate>
ConnectionFound first_connection(platform::IpHelper& api, Predicate&& predicate) {
  return first_connection_in(connections_by_state(api), predicate);
}

}  // namespace

Result<std::vector<SocketConnection>> list_connections(platform::IpHelper& api) {
  return flattened(api, connections_by_state);
}
Result<std::vector<SocketConnection>> list_tcp_connections(platform::IpHelper& api) {
  return flattened(api, tcp_connections_by_state);
}
Result<std::vector<SocketConnection>> list_udp_sockets(platform::IpHelper& api) {
  return flattened(api, udp_sockets_by_state);
}

ConnectionFound connection_by_pid(platform::IpHelper& api, std::uint32_t pid) {
  return first_connection_in(connections_of_process(api, pid),
                             [&](const SocketConnection& c) { return c.pid == pid; });
}
ConnectionFound connection_by_inode(platform::IpHelper& api, std::uint64_t inode) {
  return first_connection(api, [&](const SocketConnection& c) { return c.inode == inode; });
}
ConnectionFound connection_by_local_addr(platform::IpHelper& api, const SocketAddress& address) {
  return first_connection(api, [&](const SocketConnection& c) { return c.local_addr == address; });
}
ConnectionFound connection_by_remote_addr(platform::IpHelper& api, const SocketAddress& address) {
  return first_connection(api, [&](const SocketConnection& c) { return c.remote_addr == address; });
}

Result<std::vector<SocketConnection>> connections_in_state(platform::IpHelper& api,
                                                           TcpState state) {
  auto groups = connections_by_state(api);
  if (!groups.ok()) return groups.error();
  auto group = groups.value().find(state);
  if (group == groups.value().end()) return std::vector<SocketConnection>();
  return std::move(group->second);
}

Result<std::vector<SocketConnection>> list_connections() {
  return list_connections(platform::host_iphlpapi());
}
Result<std::vector<SocketConnection>> list_tcp_connections() {
  return list_tcp_connections(platform::host_iphlpapi());
}
Result<std::vector<SocketConnection>> list_udp_sockets() {
  return list_udp_sockets(platform::host_iphlpapi());
}
ConnectionFound connection_by_pid(std::uint32_t pid) {
  return connection_by_pid(platform::host_iphlpapi(), pid);
}
ConnectionFound connection_by_inode(std::uint64_t inode) {
  return connection_by_inode(platform::host_iphlpapi(), inode);
}
ConnectionFound connection_by_local_addr(const SocketAddress& address) {
  return connection_by_local_addr(platform::host_iphlpapi(), address);
}
ConnectionFound connection_by_remote_addr(const SocketAddress& address) {
  return connection_by_remote_addr(platform::host_iphlpapi(), address);
}
Result<std::vector<SocketConnection>> connections_in_state(TcpState state) {
  return connections_in_state(platform::host_iphlpapi(), state);
}

}  // namespace hostlens
