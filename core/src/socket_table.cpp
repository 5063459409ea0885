// Reading the TCP and UDP tables and decoding their rows into connections.
#include "src/socket_table.h"

#include <iterator>
#include <map>

#include "platform/host.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

// How many times a table that keeps growing under the read is read again.
constexpr int kFillAttempts = 4;

SocketAddressV4 ipv4_address(win::DWORD address, win::DWORD port_word) {
  SocketAddressV4 result;
  std::memcpy(result.address.data(), &address, result.address.size());
  result.port = port_from_word(port_word);
  return result;
}

SocketAddressV6 ipv6_address(const win::UCHAR (&address)[16], win::DWORD port_word) {
  SocketAddressV6 result;
  std::copy(std::begin(address), std::end(address), result.address.begin());
  result.port = port_from_word(port_word);
  return result;
}

// A row's endpoint without remote, in state Unknown until the row says
// otherwise; the scope ids of IPv6 rows are not read.
SocketConnection owned_endpoint(SocketProtocol protocol, SocketAddress local, win::DWORD pid) {
  SocketConnection connection;
  connection.protocol = protocol;
  connection.local_addr = local;
  connection.state = TcpState::Unknown;
  connection.pid = pid;
  return connection;
}

TcpState row_state(const win::MIB_TCPROW_OWNER_PID& row) {
  return tcp_state_from_mib(row.dwState);
}
TcpState row_state(const win::MIB_TCP6ROW_OWNER_PID& row) {
  return tcp_state_from_mib(row.dwState);
}
TcpState row_state(const win::MIB_UDPROW_OWNER_PID& /*row*/) {
  return TcpState::Unknown;
}
TcpState row_state(const win::MIB_UDP6ROW_OWNER_PID& /*row*/) {
  return TcpState::Unknown;
}

// Appends each row of the table, in table order, to the list of its state;
// each list grows at most once per table.
template <class Row>
Status append_rows(platform::IpHelper& api, IpTable table, win::ULONG family,
                   ConnectionsByState& groups) {
  const auto read = read_ip_table(api, table, family);
  if (!read.ok()) return read.error();
  const std::vector<std::byte>& bytes = read.value();
  std::map<TcpState, std::size_t> counts;
  for_each_table_row<Row>(bytes, [&](const Row& row) { ++counts[row_state(row)]; });
  for (const auto& [state, count] : counts) {
    auto& group = groups[state];
    group.reserve(group.size() + count);
  }
  for_each_table_row<Row>(bytes, [&](const Row& row) {
    SocketConnection connection = decode_row(row);
    groups[connection.state].push_back(connection);
  });
  return Unit{};
}

Status append_tcp_tables(platform::IpHelper& api, ConnectionsByState& groups) {
  if (auto ipv4 = append_rows<win::MIB_TCPROW_OWNER_PID>(api, IpTable::Tcp, win::kAfInet, groups);
      !ipv4.ok()) {
    return ipv4;
  }
  return append_rows<win::MIB_TCP6ROW_OWNER_PID>(api, IpTable::Tcp, win::kAfInet6, groups);
}

Status append_udp_tables(platform::IpHelper& api, ConnectionsByState& groups) {
  if (auto ipv4 = append_rows<win::MIB_UDPROW_OWNER_PID>(api, IpTable::Udp, win::kAfInet, groups);
      !ipv4.ok()) {
    return ipv4;
  }
  return append_rows<win::MIB_UDP6ROW_OWNER_PID>(api, IpTable::Udp, win::kAfInet6, groups);
}

// The calls of a table read, as error messages name them.
std::string table_call_name(IpTable table, win::ULONG address_family) {
  const bool ipv6 = address_family == win::kAfInet6;
  if (table == IpTable::TcpBasic && ipv6) return "GetTcp6Table";
  const bool tcp = table == IpTable::Tcp || table == IpTable::TcpBasic;
  return std::string(tcp ? "GetExtendedTcpTable" : "GetExtendedUdpTable") +
         (ipv6 ? "(AF_INET6)" : "(AF_INET)");
}

// Codes that say the host could not read a table now, not that it has
// none: the calling process is out of descriptors or memory.
bool is_resource_failure(win::DWORD code) {
  return code == win::ERROR_TOO_MANY_OPEN_FILES || code == win::ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

std::string_view protocol_name(SocketProtocol protocol) {
  switch (protocol) {
    case SocketProtocol::Tcp: return "tcp";
    case SocketProtocol::Tcp6: return "tcp6";
    case SocketProtocol::Udp: return "udp";
    case SocketProtocol::Udp6: return "udp6";
  }
  return "tcp";
}

std::string_view tcp_state_name(TcpState state) {
  switch (state) {
    case TcpState::Established: return "ESTABLISHED";
    case TcpState::SynSent: return "SYN_SENT";
    case TcpState::SynRecv: return "SYN_RECV";
    case TcpState::FinWait1: return "FIN_WAIT1";
    case TcpState::FinWait2: return "FIN_WAIT2";
    case TcpState::TimeWait: return "TIME_WAIT";
    case TcpState::Closed: return "CLOSED";
    case TcpState::CloseWait: return "CLOSE_WAIT";
    case TcpState::LastAck: return "LAST_ACK";
    case TcpState::Listen: return "LISTEN";
    case TcpState::Closing: return "CLOSING";
    case TcpState::Unknown: return "UNKNOWN";
  }
  return "UNKNOWN";
}

TcpState tcp_state_from_mib(std::uint32_t number) {
  switch (number) {
    case win::MIB_TCP_STATE_CLOSED: return TcpState::Closed;
    case win::MIB_TCP_STATE_LISTEN: return TcpState::Listen;
    case win::MIB_TCP_STATE_SYN_SENT: return TcpState::SynSent;
    case win::MIB_TCP_STATE_SYN_RCVD: return TcpState::SynRecv;
    case win::MIB_TCP_STATE_ESTAB: return TcpState::Established;
    case win::MIB_TCP_STATE_FIN_WAIT1: return TcpState::FinWait1;
    case win::MIB_TCP_STATE_FIN_WAIT2: return TcpState::FinWait2;
    case win::MIB_TCP_STATE_CLOSE_WAIT: return TcpState::CloseWait;
    case win::MIB_TCP_STATE_CLOSING: return TcpState::Closing;
    case win::MIB_TCP_STATE_LAST_ACK: return TcpState::LastAck;
    case win::MIB_TCP_STATE_TIME_WAIT: return TcpState::TimeWait;
    case win::MIB_TCP_STATE_DELETE_TCB: return TcpState::Closed;
    default: return TcpState::Unknown;
  }
}

Result<std::vector<std::byte>> read_ip_table(platform::IpHelper& api, IpTable table,
                                             win::ULONG address_family) {
  const auto call = [&](void* buffer, win::DWORD* size) {
    switch (table) {
      case IpTable::Tcp:
        return api.GetExtendedTcpTable(buffer, size, win::FALSE, address_family,
                                       win::TCP_TABLE_OWNER_PID_ALL, 0);
      case IpTable::Udp:
        return api.GetExtendedUdpTable(buffer, size, win::FALSE, address_family,
                                       win::UDP_TABLE_OWNER_PID, 0);
      case IpTable::TcpBasic:
        if (address_family == win::kAfInet6) {
          return api.GetTcp6Table(static_cast<win::MIB_TCP6TABLE*>(buffer), size, win::FALSE);
        }
        return api.GetExtendedTcpTable(buffer, size, win::FALSE, address_family,
                                       win::TCP_TABLE_BASIC_ALL, 0);
      case IpTable::UdpBasic:
        return api.GetExtendedUdpTable(buffer, size, win::FALSE, address_family,
                                       win::UDP_TABLE_BASIC, 0);
    }
    return win::ERROR_INVALID_PARAMETER;
  };
  const auto failed = [&](win::DWORD code) {
    return Error::windows_api(table_call_name(table, address_family) +
                              " failed: " + windows_error_text(hresult_from_last_error(code)));
  };
  win::DWORD size = 0;
  if (const win::DWORD code = call(nullptr, &size); is_resource_failure(code)) return failed(code);
  // A table that grew between the size query and the fill refuses the
  // buffer and reports the size it needs now: on a busy host that happens,
  // and taking it for an empty table would lose every row. Any other
  // failure leaves the zeroed buffer, which holds no rows.
  for (int attempt = 0; attempt < kFillAttempts && size != 0; ++attempt) {
    std::vector<std::byte> buffer(size);
    const win::DWORD code = call(buffer.data(), &size);
    if (is_resource_failure(code)) return failed(code);
    if (code != win::ERROR_INSUFFICIENT_BUFFER) return buffer;
  }
  return std::vector<std::byte>();
}

std::uint16_t port_from_word(win::DWORD word) {
  std::array<std::uint8_t, sizeof(word)> bytes{};
  std::memcpy(bytes.data(), &word, sizeof(word));
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

SocketConnection decode_row(const win::MIB_TCPROW_OWNER_PID& row) {
  SocketConnection connection = owned_endpoint(
      SocketProtocol::Tcp, ipv4_address(row.dwLocalAddr, row.dwLocalPort), row.dwOwningPid);
  if (port_from_word(row.dwRemotePort) != 0) {
    connection.remote_addr = ipv4_address(row.dwRemoteAddr, row.dwRemotePort);
  }
  connection.state = tcp_state_from_mib(row.dwState);
  return connection;
}

SocketConnection decode_row(const win::MIB_TCP6ROW_OWNER_PID& row) {
  SocketConnection connection = owned_endpoint(
      SocketProtocol::Tcp6, ipv6_address(row.ucLocalAddr, row.dwLocalPort), row.dwOwningPid);
  if (port_from_word(row.dwRemotePort) != 0) {
    connection.remote_addr = ipv6_address(row.ucRemoteAddr, row.dwRemotePort);
  }
  connection.state = tcp_state_from_mib(row.dwState);
  return connection;
}

SocketConnection decode_row(const win::MIB_UDPROW_OWNER_PID& row) {
  return owned_endpoint(SocketProtocol::Udp, ipv4_address(row.dwLocalAddr, row.dwLocalPort),
                        row.dwOwningPid);
}

SocketConnection decode_row(const win::MIB_UDP6ROW_OWNER_PID& row) {
  return owned_endpoint(SocketProtocol::Udp6, ipv6_address(row.ucLocalAddr, row.dwLocalPort),
                        row.dwOwningPid);
}

Result<ConnectionsByState> tcp_connections_by_state(platform::IpHelper& api) {
  const platform::TableQueryScope query(api);
  ConnectionsByState groups;
  if (auto read = append_tcp_tables(api, groups); !read.ok()) return read.error();
  return groups;
}

Result<ConnectionsByState> udp_sockets_by_state(platform::IpHelper& api) {
  const platform::TableQueryScope query(api);
  ConnectionsByState groups;
  if (auto read = append_udp_tables(api, groups); !read.ok()) return read.error();
  return groups;
}

// The UDP lists follow the TCP lists of the same state, as when the UDP map
// is appended to the TCP map.
Result<ConnectionsByState> connections_by_state(platform::IpHelper& api) {
  const platform::TableQueryScope query(api);
  ConnectionsByState groups;
  if (auto read = append_tcp_tables(api, groups); !read.ok()) return read.error();
  if (auto read = append_udp_tables(api, groups); !read.ok()) return read.error();
  return groups;
}

Result<ConnectionsByState> connections_of_process(platform::IpHelper& api, std::uint32_t pid) {
  const platform::TableQueryScope query(api, pid);
  return connections_by_state(api);
}

Result<ConnectionsByState> tcp_connections_by_state() {
  return tcp_connections_by_state(platform::host_iphlpapi());
}
Result<ConnectionsByState> udp_sockets_by_state() {
  return udp_sockets_by_state(platform::host_iphlpapi());
}
Result<ConnectionsByState> connections_by_state() {
  return connections_by_state(platform::host_iphlpapi());
}
Result<ConnectionsByState> connections_of_process(std::uint32_t pid) {
  return connections_of_process(platform::host_iphlpapi(), pid);
}

std::vector<SocketConnection> flatten_connections(ConnectionsByState groups) {
  std::size_t total = 0;
  for (const auto& [state, group] : groups) total += group.size();
  std::vector<SocketConnection> connections;
  connections.reserve(total);
  for (auto& [state, group] : groups) {
    connections.insert(connections.end(), std::make_move_iterator(group.begin()),
                       std::make_move_iterator(group.end()));
  }
  return connections;
}

}  // namespace hostlens
