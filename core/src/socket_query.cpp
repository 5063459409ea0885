// Looking up connections by state name, and counting them by state.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host.h"
#include "src/socket.h"
#include "src/socket_table.h"
#include "support/text.h"

namespace hostlens {
namespace {

void count_connections(SocketStateSummary& summary, TcpState state, std::uint64_t count) {
  summary.total += count;
  switch (state) {
    case TcpState::Established: summary.established += count; break;
    case TcpState::Listen: summary.listen += count; break;
    case TcpState::TimeWait: summary.time_wait += count; break;
    case TcpState::CloseWait: summary.close_wait += count; break;
    default: break;
  }
}

win::DWORD state_number(const win::MIB_TCPROW& row) {
  return row.dwState;
}
win::DWORD state_number(const win::MIB_TCP6ROW& row) {
  return row.State;
}

template <class Row>
Status count_tcp_rows(platform::IpHelper& api, win::ULONG family, SocketStateSummary& summary) {
  const auto table = read_ip_table(api, IpTable::TcpBasic, family);
  if (!table.ok()) return table.error();
  for_each_table_row<Row>(table.value(), [&](const Row& row) {
    count_connections(summary, tcp_state_from_mib(state_number(row)), 1);
  });
  return Unit{};
}

template <class Row>
Status count_udp_rows(platform::IpHelper& api, win::ULONG family, SocketStateSummary& summary) {
  const auto table = read_ip_table(api, IpTable::UdpBasic, family);
  if (!table.ok()) return table.error();
  count_connections(summary, TcpState::Unknown, table_row_count<Row>(table.value()));
  return Unit{};
}

// The non-ASCII code points that Python's str.upper() maps to ASCII alone
// (Unicode 15.1, CPython 3.13): the long s, the dotless i, sharp s and the
// Latin ligatures. Every other non-ASCII code point upper-cases to text that
// holds a non-ASCII character.
struct AsciiUpperCase {
  char32_t from;
  std::string_view to;
};
constexpr std::array<AsciiUpperCase, 10> kNonAsciiWithAsciiUpperCase = {{
    {U'\u00DF', "SS"},
    {U'\u0131', "I"},
    {U'\u017F', "S"},
    {U'\uFB00', "FF"},
    {U'\uFB01', "FI"},
    {U'\uFB02', "FL"},
    {U'\uFB03', "FFI"},
    {U'\uFB04', "FFL"},
    {U'\uFB05', "ST"},
    {U'\uFB06', "ST"},
}};

// The text upper-cased as str.upper() does, where the result is ASCII;
// nothing where it is not, since no state name could equal it then.
// Invalid UTF-8 reads as U+FFFD, which is not ASCII either.
std::optional<std::string> ascii_upper_case(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  while (!text.empty()) {
    const char32_t code_point = take_code_point(text);
    if (code_point < 0x80) {
      const auto ascii = static_cast<char>(code_point);
      upper += ascii >= 'a' && ascii <= 'z' ? static_cast<char>(ascii - 'a' + 'A') : ascii;
      continue;
    }
    const auto* mapping =
        std::find_if(kNonAsciiWithAsciiUpperCase.begin(), kNonAsciiWithAsciiUpperCase.end(),
                     [&](const AsciiUpperCase& m) { return m.from == code_point; });
    if (mapping == kNonAsciiWithAsciiUpperCase.end()) return std::nullopt;
    upper += mapping->to;
  }
  return upper;
}

}  // namespace

std::optional<TcpState> tcp_state_from_name(std::string_view text) {
  static constexpr std::array kStates = {
      TcpState::Established, TcpState::SynSent,  TcpState::SynRecv, TcpState::FinWait1,
      TcpState::FinWait2,    TcpState::TimeWait, TcpState::Closed,  TcpState::CloseWait,
      TcpState::LastAck,     TcpState::Listen,   TcpState::Closing, TcpState::Unknown,
  };
  const std::optional<std::string> upper = ascii_upper_case(text);
  if (!upper) return std::nullopt;
  for (const TcpState state : kStates) {
    if (tcp_state_name(state) == *upper) return state;
  }
  return std::nullopt;
}

SocketStateSummary summarize_states(const ConnectionsByState& groups) {
  SocketStateSummary summary;
  for (const auto& [state, connections] : groups) {
    count_connections(summary, state, connections.size());
  }
  return summary;
}

// The rows that connections_by_state() reads, from the same tables without
// their owner column: counting needs no owner, and finding owners is the
// dearest part of a table read on some hosts.
Result<SocketStateSummary> socket_state_summary(platform::IpHelper& api) {
  const platform::TableQueryScope query(api);
  SocketStateSummary summary;
  using Count = Status (*)(platform::IpHelper&, win::ULONG, SocketStateSummary&);
  const std::array<std::pair<Count, win::ULONG>, 4> tables = {{
      {count_tcp_rows<win::MIB_TCPROW>, win::kAfInet},
      {count_tcp_rows<win::MIB_TCP6ROW>, win::kAfInet6},
      {count_udp_rows<win::MIB_UDPROW>, win::kAfInet},
      {count_udp_rows<win::MIB_UDP6ROW>, win::kAfInet6},
  }};
  for (const auto& [count, family] : tables) {
    if (const Status counted = count(api, family, summary); !counted.ok()) return counted.error();
  }
  return summary;
}

Result<SocketStateSummary> socket_state_summary() {
  return socket_state_summary(platform::host_iphlpapi());
}

}  // namespace hostlens
