// The host's TCP and UDP endpoints as plain records, grouped by TCP state,
// the text form of socket addresses, and the queries over the endpoints.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hostlens/result.h"

namespace hostlens {

enum class SocketProtocol : std::uint8_t { Tcp, Tcp6, Udp, Udp6 };

enum class TcpState : std::uint8_t {
  Established = 1,
  SynSent,
  SynRecv,
  FinWait1,
  FinWait2,
  TimeWait,
  Closed,
  CloseWait,
  LastAck,
  Listen,
  Closing,
  Unknown,
};

// "tcp", "tcp6", "udp", "udp6".
std::string_view protocol_name(SocketProtocol protocol);
// "ESTABLISHED" ... "UNKNOWN".
std::string_view tcp_state_name(TcpState state);

// Addresses are in network order, ports in host order. Values of different
// families are never equal, so 127.0.0.1 differs from ::ffff:127.0.0.1.
struct SocketAddressV4 {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;
  auto operator<=>(const SocketAddressV4&) const = default;
};

struct SocketAddressV6 {
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
  std::uint32_t flow_label = 0;
  std::uint32_t scope_id = 0;
  auto operator<=>(const SocketAddressV6&) const = default;
};

using SocketAddress = std::variant<SocketAddressV4, SocketAddressV6>;

// The port of an address of either family.
inline std::uint16_t port_of(const SocketAddress& address) {
  return std::visit([](const auto& form) { return form.port; }, address);
}

// 192.168.1.5:443, [fe80::1%7]:80: IPv6 in the canonical form of RFC 5952,
// IPv4-mapped addresses with a dotted tail.
std::string format_socket_address(const SocketAddress& address);

// The address and port of an IPv4 text (a.b.c.d:port) or an IPv6 text
// ([address%scope]:port), without any blank or other character around
// them; nullopt for anything else.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// Why parse_socket_address rejects a text.
inline constexpr std::string_view kInvalidSocketAddress = "invalid socket address syntax";

struct SocketConnection {
  SocketProtocol protocol = SocketProtocol::Tcp;
  SocketAddress local_addr;
  std::optional<SocketAddress> remote_addr;  // absent when the remote port is 0
  TcpState state = TcpState::Unknown;
  std::optional<std::uint32_t> pid;
  std::uint64_t inode = 0;
  bool operator==(const SocketConnection&) const = default;
};

// Connections grouped by state; only states that occur have a key. Within a
// state the IPv4 rows come first, then the IPv6 rows, each in table order;
// callers must not rely on the order of the states.
using ConnectionsByState = std::map<TcpState, std::vector<SocketConnection>>;

// The TCP table of both families.
Result<ConnectionsByState> tcp_connections_by_state();
// The UDP table of both families, all under Unknown.
Result<ConnectionsByState> udp_sockets_by_state();
// Both tables; in Unknown the TCP rows come before the UDP rows.
Result<ConnectionsByState> connections_by_state();
// Both tables, read for a question about one process: they hold every row
// that pid owns, in the order connections_by_state() gives them, and may
// leave out the rows of other owners, so that the host need not find the
// owner of every socket.
Result<ConnectionsByState> connections_of_process(std::uint32_t pid);

// The connections group after group, each group in list order.
std::vector<SocketConnection> flatten_connections(ConnectionsByState groups);

// The connections of both tables, of the TCP table or of the UDP table,
// group after group.
Result<std::vector<SocketConnection>> list_connections();
Result<std::vector<SocketConnection>> list_tcp_connections();
Result<std::vector<SocketConnection>> list_udp_sockets();

// The first connection of both tables, in group order, that is owned by
// pid, has the inode, is bound to the local address, or is connected to
// the remote address (a connection without a remote address never is).
// Addresses are equal only in family, address, port, flow label and scope.
using ConnectionFound = Result<std::optional<SocketConnection>>;
ConnectionFound connection_by_pid(std::uint32_t pid);
ConnectionFound connection_by_inode(std::uint64_t inode);
ConnectionFound connection_by_local_addr(const SocketAddress& address);
ConnectionFound connection_by_remote_addr(const SocketAddress& address);

// The connections in the state, in list order; none when no connection is.
Result<std::vector<SocketConnection>> connections_in_state(TcpState state);

// A connection in the form it is shown in: names and address texts, a
// missing remote address as 127.0.0.1:0 and a missing owner as pid 0.
struct ConnectionView {
  std::string_view protocol;
  std::string local_addr;
  std::string remote_addr;
  std::string_view state;
  std::uint32_t pid = 0;
  std::uint64_t inode = 0;
  bool operator==(const ConnectionView&) const = default;
};

ConnectionView connection_view(const SocketConnection& connection);

// The state whose name equals the text upper-cased as Python's str.upper()
// does (full Unicode mapping, nothing trimmed).
std::optional<TcpState> tcp_state_from_name(std::string_view text);

struct SocketStateSummary {
  std::uint64_t total = 0;
  std::uint64_t established = 0;
  std::uint64_t listen = 0;
  std::uint64_t time_wait = 0;
  std::uint64_t close_wait = 0;
  bool operator==(const SocketStateSummary&) const = default;
};

// The counts of the rows connections_by_state() would read, taken from the
// tables without their owners.
Result<SocketStateSummary> socket_state_summary();

}  // namespace hostlens
