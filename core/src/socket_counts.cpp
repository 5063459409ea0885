// Endpoints counted by protocol and state from the tables without owners:
// counting needs no owner, and finding owners is what costs.
#include "src/socket_counts.h"

#include <array>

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

// One count per TCP state, in kTcpStates order.
template <class Row>
std::vector<SocketCount> count_tcp(platform::IpHelper& api, SocketProtocol protocol,
                                   win::ULONG family) {
  std::vector<SocketCount> counts;
  for (const TcpState state : kTcpStates) counts.push_back({protocol, state, 0});
  for_each_table_row<Row>(read_ip_table(api, IpTable::TcpBasic, family), [&](const Row& row) {
    const TcpState state = tcp_state_from_mib(mib_state(row));
    ++counts[static_cast<std::size_t>(state) - static_cast<std::size_t>(TcpState::Established)]
          .count;
  });
  return counts;
}

template <class Row>
SocketCount count_udp(platform::IpHelper& api, SocketProtocol protocol, win::ULONG family) {
  return {protocol, TcpState::Unknown,
          table_row_count<Row>(read_ip_table(api, IpTable::UdpBasic, family))};
}

}  // namespace

Result<std::vector<SocketCount>> count_sockets(platform::IpHelper& api) {
  const platform::TableQueryScope one_reading(api);
  std::vector<SocketCount> counts =
      count_tcp<win::MIB_TCPROW>(api, SocketProtocol::Tcp, win::kAfInet);
  const auto tcp6 = count_tcp<win::MIB_TCP6ROW>(api, SocketProtocol::Tcp6, win::kAfInet6);
  counts.insert(counts.end(), tcp6.begin(), tcp6.end());
  counts.push_back(count_udp<win::MIB_UDPROW>(api, SocketProtocol::Udp, win::kAfInet));
  counts.push_back(count_udp<win::MIB_UDP6ROW>(api, SocketProtocol::Udp6, win::kAfInet6));
  return counts;
}

Result<std::vector<SocketCount>> count_sockets() {
  return count_sockets(platform::host_iphlpapi());
}

}  // namespace hostlens
