#include "platform/linux/iphlpapi_rows.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace hostlens::platform::linux_host {
namespace {

// The low 16 bits hold the port in network order; the upper half is 0.
win::DWORD port_word(std::uint16_t port) {
  const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(port >> 8),
                                             static_cast<std::uint8_t>(port & 0xFF), 0, 0};
  return std::bit_cast<win::DWORD>(bytes);
}

win::DWORD ipv4_word(const std::array<std::uint8_t, 16>& address) {
  win::DWORD word = 0;
  std::memcpy(&word, address.data(), sizeof(word));
  return word;
}

win::MIB_TCPROW tcp4_row(const InetSocket& socket) {
  return {mib_state(socket.state), ipv4_word(socket.local_address), port_word(socket.local_port),
          ipv4_word(socket.remote_address), port_word(socket.remote_port)};
}

win::MIB_TCPROW_OWNER_PID tcp4_owned_row(const InetSocket& socket, win::DWORD pid) {
  const win::MIB_TCPROW row = tcp4_row(socket);
  return {row.dwState, row.dwLocalAddr, row.dwLocalPort, row.dwRemoteAddr, row.dwRemotePort, pid};
}

win::MIB_TCP6ROW tcp6_row(const InetSocket& socket) {
  win::MIB_TCP6ROW row{};
  row.State = mib_state(socket.state);
  std::memcpy(row.LocalAddr, socket.local_address.data(), sizeof(row.LocalAddr));
  std::memcpy(row.RemoteAddr, socket.remote_address.data(), sizeof(row.RemoteAddr));
  row.dwLocalScopeId = socket.interface;
  row.dwRemoteScopeId = socket.interface;
  row.dwLocalPort = port_word(socket.local_port);
  row.dwRemotePort = port_word(socket.remote_port);
  return row;
}

win::MIB_TCP6ROW_OWNER_PID tcp6_owned_row(const InetSocket& socket, win::DWORD pid) {
  const win::MIB_TCP6ROW basic = tcp6_row(socket);
  win::MIB_TCP6ROW_OWNER_PID row{};
  std::memcpy(row.ucLocalAddr, basic.LocalAddr, sizeof(row.ucLocalAddr));
  std::memcpy(row.ucRemoteAddr, basic.RemoteAddr, sizeof(row.ucRemoteAddr));
  row.dwLocalScopeId = basic.dwLocalScopeId;
  row.dwRemoteScopeId = basic.dwRemoteScopeId;
  row.dwLocalPort = basic.dwLocalPort;
  row.dwRemotePort = basic.dwRemotePort;
  row.dwState = basic.State;
  row.dwOwningPid = pid;
  return row;
}

win::MIB_UDPROW udp4_row(const InetSocket& socket) {
  return {ipv4_word(socket.local_address), port_word(socket.local_port)};
}

win::MIB_UDPROW_OWNER_PID udp4_owned_row(const InetSocket& socket, win::DWORD pid) {
  const win::MIB_UDPROW row = udp4_row(socket);
  return {row.dwLocalAddr, row.dwLocalPort, pid};
}

win::MIB_UDP6ROW udp6_row(const InetSocket& socket) {
  win::MIB_UDP6ROW row{};
  std::memcpy(row.dwLocalAddr, socket.local_address.data(), sizeof(row.dwLocalAddr));
  row.dwLocalScopeId = socket.interface;
  row.dwLocalPort = port_word(socket.local_port);
  return row;
}

win::MIB_UDP6ROW_OWNER_PID udp6_owned_row(const InetSocket& socket, win::DWORD pid) {
  const win::MIB_UDP6ROW basic = udp6_row(socket);
  win::MIB_UDP6ROW_OWNER_PID row{};
  std::memcpy(row.ucLocalAddr, basic.dwLocalAddr, sizeof(row.ucLocalAddr));
  row.dwLocalScopeId = basic.dwLocalScopeId;
  row.dwLocalPort = basic.dwLocalPort;
  row.dwOwningPid = pid;
  return row;
}

// dwNumEntries followed by one row per socket; nullopt when it cannot be
// described by a 32-bit size.
template <class Row, class MakeRow>
std::optional<std::vector<std::byte>> encode_rows(const std::vector<InetSocket>& sockets,
                                                  MakeRow make_row) {
  const std::size_t total = win::kTableRowsOffset + sockets.size() * sizeof(Row);
  if (total > UINT32_MAX) return std::nullopt;
  std::vector<std::byte> table(total);
  const auto count = static_cast<win::DWORD>(sockets.size());
  std::memcpy(table.data(), &count, sizeof(count));
  std::byte* next = table.data() + win::kTableRowsOffset;
  for (const InetSocket& socket : sockets) {
    const Row row = make_row(socket);
    std::memcpy(next, &row, sizeof(row));
    next += sizeof(row);
  }
  return table;
}

}  // namespace

win::DWORD mib_state(std::uint8_t linux_state) {
  switch (linux_state) {
    case kEstablished: return win::MIB_TCP_STATE_ESTAB;
    case kSynSent: return win::MIB_TCP_STATE_SYN_SENT;
    // see: inet_diag reports request sockets (TCP_NEW_SYN_RECV) as TCP_SYN_RECV
    case kSynRecv:
    case kNewSynRecv: return win::MIB_TCP_STATE_SYN_RCVD;
    case kFinWait1: return win::MIB_TCP_STATE_FIN_WAIT1;
    case kFinWait2: return win::MIB_TCP_STATE_FIN_WAIT2;
    case kTimeWait: return win::MIB_TCP_STATE_TIME_WAIT;
    case kClose: return win::MIB_TCP_STATE_CLOSED;
    case kCloseWait: return win::MIB_TCP_STATE_CLOSE_WAIT;
    case kLastAck: return win::MIB_TCP_STATE_LAST_ACK;
    case kListen: return win::MIB_TCP_STATE_LISTEN;
    case kClosing: return win::MIB_TCP_STATE_CLOSING;
    default: return 0;
  }
}

std::optional<std::vector<std::byte>> encode_table(bool tcp, bool ipv6,
                                                   const std::vector<InetSocket>& sockets,
                                                   const SocketOwners* owners) {
  if (owners == nullptr) {
    if (tcp) {
      return ipv6 ? encode_rows<win::MIB_TCP6ROW>(sockets, tcp6_row)
                  : encode_rows<win::MIB_TCPROW>(sockets, tcp4_row);
    }
    return ipv6 ? encode_rows<win::MIB_UDP6ROW>(sockets, udp6_row)
                : encode_rows<win::MIB_UDPROW>(sockets, udp4_row);
  }
  const auto owned = [owners](auto make_row) {
    return [owners, make_row](const InetSocket& socket) {
      return make_row(socket, owners->owner_of(socket.inode));
    };
  };
  if (tcp) {
    return ipv6 ? encode_rows<win::MIB_TCP6ROW_OWNER_PID>(sockets, owned(tcp6_owned_row))
                : encode_rows<win::MIB_TCPROW_OWNER_PID>(sockets, owned(tcp4_owned_row));
  }
  return ipv6 ? encode_rows<win::MIB_UDP6ROW_OWNER_PID>(sockets, owned(udp6_owned_row))
              : encode_rows<win::MIB_UDPROW_OWNER_PID>(sockets, owned(udp4_owned_row));
}

}  // namespace hostlens::platform::linux_host
