// Endpoints counted by protocol and state from the tables without owners:
// counting needs no owner, and finding owners is what costs.
#include "src/socket_counts.h"

#include <array>
#include <tuple>

#include "platform/host.h"
#include "src/socket.h"
#include "src/socket_table.h"

namespace hostlens {
namespace {

constexpr std::array kTcpStates = {
    TcpState::Established, TcpState::SynSent,  TcpState::SynRecv, TcpState::FinWait1,
    TcpState::FinWait2,    TcpState::TimeWait, TcpState::Closed,  TcpState::CloseWait,
    TcpState::LastAck,     TcpState::Listen,   TcpState::Closing, TcpState::Unknown,
};

win::DWORD mib_state(const win::MIB_TCPROW& row) {
  return row.dwState;
}
win::DWORD mib_state(const win::MIB_TCP6ROW& row) {
  return row.State;
}

// Appends one count per TCP state, in kTcpStates order.
template <class Row>
Status count_tcp(platform::IpHelper& api, SocketProtocol protocol, win::ULONG family,
                 std::vector<SocketCount>& counts) {
  const auto table = read_ip_table(api, IpTable::TcpBasic, family);
  if (!table.ok()) return table.error();
  const std::size_t first = counts.size();
  for (const TcpState state : kTcpStates) counts.push_back({protocol, state, 0});
  for_each_table_row<Row>(table.value(), [&](const Row& row) {
    const TcpState state = tcp_state_from_mib(mib_state(row));
    ++counts[first + static_cast<std::size_t>(state) -
             static_cast<std::size_t>(TcpState::Established)]
          .count;
  });
  return Unit{};
}

template <class Row>
Status count_udp(platform::IpHelper& api, SocketProtocol protocol, win::ULONG family,
                 std::vector<SocketCount>& counts) {
  const auto table = read_ip_table(api, IpTable::UdpBasic, family);
  if (!table.ok()) return table.error();
  counts.push_back({protocol, TcpState::Unknown, table_row_count<Row>(table.value())});
  return Unit{};
}

}  // namespace

Result<std::vector<SocketCount>> count_sockets(platform::IpHelper& api) {
  const platform::TableQueryScope one_reading(api);
  std::vector<SocketCount> counts;
  using Count =
      Status (*)(platform::IpHelper&, SocketProtocol, win::ULONG, std::vector<SocketCount>&);
  const std::array<std::tuple<Count, SocketProtocol, win::ULONG>, 4> tables = {{
      {count_tcp<win::MIB_TCPROW>, SocketProtocol::Tcp, win::kAfInet},
      {count_tcp<win::MIB_TCP6ROW>, SocketProtocol::Tcp6, win::kAfInet6},
      {count_udp<win::MIB_UDPROW>, SocketProtocol::Udp, win::kAfInet},
      {count_udp<win::MIB_UDP6ROW>, SocketProtocol::Udp6, win::kAfInet6},
  }};
  for (const auto& [count, protocol, family] : tables) {
    if (const Status counted = count(api, protocol, family, counts); !counted.ok()) {
      return counted.error();
    }
  }
  return counts;
}

Result<std::vector<SocketCount>> count_sockets() {
  return count_sockets(platform::host_iphlpapi());
}

}  // namespace hostlens
