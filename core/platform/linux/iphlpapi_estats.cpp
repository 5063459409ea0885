// SetPerTcpConnectionEStats and GetPerTcpConnectionEStats from a sock_diag
// lookup of the connection's four-tuple. Linux keeps its queue figures
// without being asked, so enabling collection only checks the connection.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/host/iphlpapi.h"
#include "platform/linux/readers/sock_diag.h"

namespace hostlens::platform::linux_host {
namespace {

constexpr std::uint8_t kLinuxListen = 10;

std::uint16_t port_of(win::DWORD word) {
  const auto bytes = std::bit_cast<std::array<std::uint8_t, 4>>(word);
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

TcpSocketId id_of(const win::MIB_TCPROW& row) {
  TcpSocketId id;
  id.family = AF_INET;
  std::memcpy(id.local_address.data(), &row.dwLocalAddr, sizeof(row.dwLocalAddr));
  std::memcpy(id.remote_address.data(), &row.dwRemoteAddr, sizeof(row.dwRemoteAddr));
  id.local_port = port_of(row.dwLocalPort);
  id.remote_port = port_of(row.dwRemotePort);
  return id;
}

bool known_type(win::TCP_ESTATS_TYPE type) {
  return type == win::TcpConnectionEstatsSendBuff || type == win::TcpConnectionEstatsRec;
}

// The connection the row names; listeners have no connection statistics.
// see: tcp_diag_get_info(): a listener's queues are its accept backlog and its limit
std::optional<InetSocket> connection_of(const win::MIB_TCPROW& row) {
  auto lookup = find_tcp_socket(id_of(row));
  if (!lookup.socket || lookup.socket->state == kLinuxListen) return std::nullopt;
  return lookup.socket;
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::ULONG HostIpHelper::SetPerTcpConnectionEStats(const win::MIB_TCPROW* row,
                                                   win::TCP_ESTATS_TYPE type, win::UCHAR* rw,
                                                   win::ULONG rw_version, win::ULONG rw_size,
                                                   win::ULONG offset) {
  if (row == nullptr || !known_type(type) || rw == nullptr || rw_version != 0 ||
      offset + 1 > rw_size) {
    return win::ERROR_INVALID_PARAMETER;
  }
  return connection_of(*row) ? win::NO_ERROR : win::ERROR_NOT_FOUND;
}

win::ULONG HostIpHelper::GetPerTcpConnectionEStats(const win::MIB_TCPROW* row,
                                                   win::TCP_ESTATS_TYPE type, win::UCHAR* /*rw*/,
                                                   win::ULONG /*rw_version*/,
                                                   win::ULONG /*rw_size*/, win::UCHAR* /*ros*/,
                                                   win::ULONG /*ros_version*/,
                                                   win::ULONG /*ros_size*/, win::UCHAR* rod,
                                                   win::ULONG rod_version, win::ULONG rod_size) {
  if (row == nullptr || !known_type(type) || rod_version != 0) return win::ERROR_INVALID_PARAMETER;
  const bool send_side = type == win::TcpConnectionEstatsSendBuff;
  const std::size_t needed =
      send_side ? sizeof(win::TCP_ESTATS_SEND_BUFF_ROD_v0) : sizeof(win::TCP_ESTATS_REC_ROD_v0);
  if (rod == nullptr || rod_size < needed) return win::ERROR_INVALID_PARAMETER;

  const auto connection = connection_of(*row);
  if (!connection) return win::ERROR_NOT_FOUND;
  if (send_side) {
    // The write queue holds what was sent but not acknowledged, and what
    // the application wrote that was not sent yet.
    // see: tcp_diag_get_info() wqueue = write_seq - snd_una, read apart from tcpi_notsent_bytes
    win::TCP_ESTATS_SEND_BUFF_ROD_v0 block{};
    const std::uint32_t unsent = std::min(connection->unsent_bytes, connection->send_queue);
    block.CurRetxQueue = connection->send_queue - unsent;
    block.CurAppWQueue = unsent;
    std::memcpy(rod, &block, sizeof(block));
  } else {
    // Linux has no byte count of out-of-order data waiting for reassembly.
    win::TCP_ESTATS_REC_ROD_v0 block{};
    block.CurAppRQueue = connection->receive_queue;
    std::memcpy(rod, &block, sizeof(block));
  }
  return win::NO_ERROR;
}

}  // namespace hostlens::platform
