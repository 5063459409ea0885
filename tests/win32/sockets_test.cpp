// The socket tables through the core on the Win32 layer: this program's own
// sockets of both families, TCP and UDP.
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "src/socket.h"
#include "support/test_host.h"

namespace hostlens {
namespace {

using test_host::current_process_id;
using test_host::Family;
using test_host::LoopbackSocket;
using test_host::wine_lies_about;

struct Case {
  Family family;
  SocketProtocol tcp;
  SocketProtocol udp;
};
constexpr Case kCases[] = {{Family::V4, SocketProtocol::Tcp, SocketProtocol::Udp},
                           {Family::V6, SocketProtocol::Tcp6, SocketProtocol::Udp6}};

// The connection of the protocol on the local port.
std::optional<SocketConnection> find(const ConnectionsByState& groups, SocketProtocol protocol,
                                     std::uint16_t port) {
  const SocketConnection* found =
      first_connection_where(groups, [&](const SocketConnection& connection) {
        return connection.protocol == protocol && port_of(connection.local_addr) == port;
      });
  if (found == nullptr) return std::nullopt;
  return *found;
}

TEST(Win32Sockets, TheTablesHoldThisProgramsListenersConnectionsAndUdpSockets) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.family == Family::V4 ? "IPv4" : "IPv6");
    const auto listener = LoopbackSocket::tcp_listener(c.family);
    const auto [client, server] = listener.connect();
    const auto udp = LoopbackSocket::udp(c.family);

    // Under Wine the Linux host's sockets are in the tables too, so they
    // may grow between a size query and its fill: the core reads again.
    const auto groups = connections_by_state();
    ASSERT_TRUE(groups.ok());
    const auto listening = find(groups.value(), c.tcp, listener.port());
    const auto connecting = find(groups.value(), c.tcp, client.port());
    const auto datagrams = find(groups.value(), c.udp, udp.port());
    ASSERT_TRUE(listening.has_value());
    ASSERT_TRUE(connecting.has_value());
    ASSERT_TRUE(datagrams.has_value());
    EXPECT_EQ(connecting->state, TcpState::Established);
    ASSERT_TRUE(connecting->remote_addr.has_value());
    EXPECT_EQ(port_of(*connecting->remote_addr), listener.port());
    if (!wine_lies_about("the owner of this process's sockets (pid 0)")) {
      EXPECT_EQ(connecting->pid, current_process_id());
      EXPECT_EQ(listening->pid, current_process_id());
      EXPECT_EQ(datagrams->pid, current_process_id());
    }
  }
}

}  // namespace
}  // namespace hostlens
