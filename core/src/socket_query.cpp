// Looking up connections by state name, and counting them by state.
#include <array>

#include "hostlens/socket.h"
#include "hostlens/unicode_upper.h"
#include "platform/host.h"

namespace hostlens {

std::optional<TcpState> tcp_state_from_name(std::string_view text) {
  static constexpr std::array kStates = {
      TcpState::Established, TcpState::SynSent,  TcpState::SynRecv, TcpState::FinWait1,
      TcpState::FinWait2,    TcpState::TimeWait, TcpState::Closed,  TcpState::CloseWait,
      TcpState::LastAck,     TcpState::Listen,   TcpState::Closing, TcpState::Unknown,
  };
  const std::string upper = unicode_upper(text);
  for (const TcpState state : kStates) {
    if (tcp_state_name(state) == upper) return state;
  }
  return std::nullopt;
}

SocketStateSummary summarize_states(const ConnectionsByState& groups) {
  SocketStateSummary summary;
  for (const auto& [state, connections] : groups) {
    const std::uint64_t count = connections.size();
    summary.total += count;
    switch (state) {
      case TcpState::Established: summary.established += count; break;
      case TcpState::Listen: summary.listen += count; break;
      case TcpState::TimeWait: summary.time_wait += count; break;
      case TcpState::CloseWait: summary.close_wait += count; break;
      default: break;
    }
  }
  return summary;
}

Result<SocketStateSummary> socket_state_summary(platform::IpHelper& api) {
  const auto groups = connections_by_state(api);
  if (!groups.ok()) return groups.error();
  return summarize_states(groups.value());
}

Result<SocketStateSummary> socket_state_summary() {
  return socket_state_summary(platform::host_iphlpapi());
}

}  // namespace hostlens
