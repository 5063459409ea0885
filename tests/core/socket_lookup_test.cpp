#include <gtest/gtest.h>

#include "fake_iphlpapi.h"
#include "src/socket.h"

namespace hostlens {
namespace {

using testing::FakeIpHelper;
using testing::port_word;
using testing::table_bytes;
using testing::word;

// A listener of pid 7, a connection of pid 8 to 10.0.0.9:443, an IPv6
// connection of pid 9 and a UDP socket of pid 7. In group order: the two
// established connections, the listener, the UDP socket.
class SocketLookup : public ::testing::Test {
 protected:
  SocketLookup() {
    api.tables[{true, win::kAfInet}].bytes = table_bytes(std::vector<win::MIB_TCPROW_OWNER_PID>{
        {win::MIB_TCP_STATE_LISTEN, word(127, 0, 0, 1), port_word(8080), 0, 0, 7},
        {win::MIB_TCP_STATE_ESTAB, word(127, 0, 0, 1), port_word(5000), word(10, 0, 0, 9),
         port_word(443), 8},
    });
    win::MIB_TCP6ROW_OWNER_PID ipv6{};
    ipv6.ucLocalAddr[15] = 1;
    ipv6.dwLocalPort = port_word(5001);
    ipv6.ucRemoteAddr[15] = 1;
    ipv6.dwRemotePort = port_word(443);
    ipv6.dwState = win::MIB_TCP_STATE_ESTAB;
    ipv6.dwOwningPid = 9;
    api.tables[{true, win::kAfInet6}].bytes = table_bytes(std::vector{ipv6});
    api.tables[{false, win::kAfInet}].bytes =
        table_bytes(std::vector<win::MIB_UDPROW_OWNER_PID>{{word(0, 0, 0, 0), port_word(53), 7}});
  }

  static std::string local(const ConnectionFound& found) {
    EXPECT_TRUE(found.ok());
    if (!found.ok() || !found.value()) return "none";
    return format_socket_address(found.value()->local_addr);
  }

  static std::vector<std::string> locals(const Result<std::vector<SocketConnection>>& found) {
    EXPECT_TRUE(found.ok());
    std::vector<std::string> texts;
    for (const SocketConnection& c : found.value())
      texts.push_back(format_socket_address(c.local_addr));
    return texts;
  }

  static SocketAddress address(std::string_view text) { return *parse_socket_address(text); }

  FakeIpHelper api;
};

// The fake leaves out the rows of other owners from the tables it gives a
// question about one process, as a host may: the answers stay the same.
TEST_F(SocketLookup, FindsTheFirstConnectionInGroupOrder) {
  EXPECT_EQ(local(connection_by_pid(api, 7)), "127.0.0.1:8080");  // before its UDP socket
  EXPECT_EQ(local(connection_by_pid(api, 9)), "[::1]:5001");
  EXPECT_EQ(local(connection_by_pid(api, 1)), "none");
  EXPECT_EQ(local(connection_by_inode(api, 0)), "127.0.0.1:5000");
  EXPECT_EQ(local(connection_by_inode(api, 1)), "none");
  EXPECT_EQ(api.process_brackets, (std::vector<std::uint32_t>{7, 9, 1}));
}

TEST_F(SocketLookup, MatchesAddressesByValueAndFamily) {
  EXPECT_EQ(local(connection_by_local_addr(api, address("127.0.0.1:8080"))), "127.0.0.1:8080");
  EXPECT_EQ(local(connection_by_local_addr(api, address("[0:0:0:0:0:0:0:1]:5001"))), "[::1]:5001");
  EXPECT_EQ(local(connection_by_local_addr(api, address("[::ffff:127.0.0.1]:8080"))), "none");
  EXPECT_EQ(local(connection_by_remote_addr(api, address("10.0.0.9:443"))), "127.0.0.1:5000");
  // What a connection without a remote address shows is no remote address.
  EXPECT_EQ(local(connection_by_remote_addr(api, address("127.0.0.1:0"))), "none");
}

TEST_F(SocketLookup, ListsOneStateOrTheTablesGroupAfterGroup) {
  EXPECT_EQ(locals(connections_in_state(api, TcpState::Listen)),
            std::vector<std::string>{"127.0.0.1:8080"});
  EXPECT_EQ(locals(connections_in_state(api, TcpState::Unknown)),
            std::vector<std::string>{"0.0.0.0:53"});
  EXPECT_TRUE(locals(connections_in_state(api, TcpState::TimeWait)).empty());
  EXPECT_EQ(
      locals(list_connections(api)),
      (std::vector<std::string>{"127.0.0.1:5000", "[::1]:5001", "127.0.0.1:8080", "0.0.0.0:53"}));
  EXPECT_EQ(locals(list_tcp_connections(api)).size(), 3u);
  EXPECT_EQ(locals(list_udp_sockets(api)), std::vector<std::string>{"0.0.0.0:53"});
}

TEST(ConnectionView, ShowsAMissingRemoteAndOwnerAsTheClassDoes) {
  SocketConnection listener;
  listener.protocol = SocketProtocol::Tcp6;
  listener.local_addr = SocketAddressV6{{}, 80, 0, 0};
  listener.state = TcpState::Listen;
  EXPECT_EQ(connection_view(listener),
            (ConnectionView{"tcp6", "[::]:80", "127.0.0.1:0", "LISTEN", 0, 0}));
}

}  // namespace
}  // namespace hostlens
