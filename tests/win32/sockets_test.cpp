// The socket tables through the core on the Win32 layer: this program's own
// sockets of both families, TCP and UDP.
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "hostlens/socket.h"
#include "support/test_host.h"

namespace hostlens {
namespace {

using test_host::current_process_id;
using test_host::Family;
using test_host::LoopbackSocket;
using test_host::wine_lies_about;

std::uint16_t port_of(const SocketAddress& address) {
  return std::visit([](const auto& form) { return form.port; }, address);
}

// The connection of the protocol on the local port, from the core's read
// of every table. A table that grows between the read's size query and its
// fill reads as no rows, by design; on a busy host (under Wine the Linux
// host's sockets are in the tables too) the read is tried again a few times.
std::optional<SocketConnection> find(SocketProtocol protocol, std::uint16_t port) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto groups = connections_by_state();
    EXPECT_TRUE(groups.ok());
    if (!groups.ok()) return std::nullopt;
    const SocketConnection* found =
        first_connection_where(groups.value(), [&](const SocketConnection& connection) {
          return connection.protocol == protocol && port_of(connection.local_addr) == port;
        });
    if (found != nullptr) return *found;
  }
  return std::nullopt;
}

struct Case {
  Family family;
  SocketProtocol tcp;
  SocketProtocol udp;
};
constexpr Case kCases[] = {{Family::V4, SocketProtocol::Tcp, SocketProtocol::Udp},
                           {Family::V6, SocketProtocol::Tcp6, SocketProtocol::Udp6}};

TEST(Win32Sockets, TheTablesHoldThisProgramsListenersConnectionsAndUdpSockets) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.family == Family::V4 ? "IPv4" : "IPv6");
    const auto listener = LoopbackSocket::tcp_listener(c.family);
    const auto [client, server] = listener.connect();
    const auto udp = LoopbackSocket::udp(c.family);

    const auto listening = find(c.tcp, listener.port());
    ASSERT_TRUE(listening.has_value());
    const auto connecting = find(c.tcp, client.port());
    ASSERT_TRUE(connecting.has_value());
    EXPECT_EQ(connecting->state, TcpState::Established);
    ASSERT_TRUE(connecting->remote_addr.has_value());
    EXPECT_EQ(port_of(*connecting->remote_addr), listener.port());
    const auto datagrams = find(c.udp, udp.port());
    ASSERT_TRUE(datagrams.has_value());
    if (!wine_lies_about("the owner of this process's sockets (pid 0)")) {
      EXPECT_EQ(connecting->pid, current_process_id());
      EXPECT_EQ(listening->pid, current_process_id());
      EXPECT_EQ(datagrams->pid, current_process_id());
    }
  }
}

}  // namespace
}  // namespace hostlens
