#include "src/socket_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>

#include "fake_iphlpapi.h"
#include "src/socket_counts.h"
#include "src/socket_queues.h"
#include "src/socket_stats.h"
#include "trace_doubles.h"

namespace hostlens {
namespace {

using testing::CapturingSink;
using ::testing::ElementsAre;
using testing::FakeIpHelper;
using testing::FakeTable;
using testing::port_word;
using testing::table_bytes;
using testing::word;

win::MIB_TCPROW_OWNER_PID tcp4(win::DWORD state, std::uint16_t local_port,
                               win::DWORD remote_addr = 0, std::uint16_t remote_port = 0,
                               win::DWORD pid = 100) {
  return {state,       word(127, 0, 0, 1),     port_word(local_port),
          remote_addr, port_word(remote_port), pid};
}

win::MIB_TCP6ROW_OWNER_PID tcp6(win::DWORD state, std::uint16_t local_port) {
  win::MIB_TCP6ROW_OWNER_PID row{};
  row.ucLocalAddr[15] = 1;
  row.dwLocalPort = port_word(local_port);
  row.dwState = state;
  row.dwOwningPid = 200;
  return row;
}

win::MIB_UDPROW_OWNER_PID udp4(std::uint16_t local_port) {
  return {word(0, 0, 0, 0), port_word(local_port), 300};
}

win::MIB_UDP6ROW_OWNER_PID udp6(std::uint16_t local_port) {
  win::MIB_UDP6ROW_OWNER_PID row{};
  row.dwLocalPort = port_word(local_port);
  row.dwOwningPid = 400;
  return row;
}

std::uint16_t local_port(const SocketConnection& connection) {
  return port_of(connection.local_addr);
}

std::vector<std::uint16_t> local_ports(const std::vector<SocketConnection>& connections) {
  std::vector<std::uint16_t> ports;
  for (const auto& connection : connections) ports.push_back(local_port(connection));
  return ports;
}

TEST(DecodeRow, TakesThePortFromTheLowHalfOfThePortWordInNetworkOrder) {
  EXPECT_EQ(port_from_word(word(0x01, 0xBB, 0x00, 0x00)), 443);
  EXPECT_EQ(port_from_word(word(0x01, 0xBB, 0xFF, 0xFF)), 443);

  auto row = tcp4(win::MIB_TCP_STATE_ESTAB, 0, word(10, 0, 0, 9), 0);
  row.dwLocalPort = word(0x01, 0xBB, 0xFF, 0xFF);
  row.dwRemotePort = word(0x00, 0x50, 0xAB, 0xCD);
  const SocketConnection connection = decode_row(row);
  EXPECT_EQ(connection.local_addr, SocketAddress(SocketAddressV4{{127, 0, 0, 1}, 443}));
  EXPECT_EQ(connection.remote_addr, SocketAddress(SocketAddressV4{{10, 0, 0, 9}, 80}));
}

TEST(DecodeRow, HasNoRemoteWhenTheRemotePortIsZeroWhateverTheAddress) {
  const auto listener = decode_row(win::MIB_TCPROW_OWNER_PID{
      win::MIB_TCP_STATE_LISTEN, word(0, 0, 0, 0), port_word(135), 0, 0, 4});
  EXPECT_EQ(format_socket_address(listener.local_addr), "0.0.0.0:135");
  EXPECT_FALSE(listener.remote_addr.has_value());
  EXPECT_EQ(listener.state, TcpState::Listen);
  EXPECT_EQ(listener.pid, 4u);
  EXPECT_EQ(listener.inode, 0u);

  auto with_address = tcp4(win::MIB_TCP_STATE_ESTAB, 80, word(10, 0, 0, 1), 0);
  with_address.dwRemotePort = word(0, 0, 0x12, 0x34);  // only the ignored upper half is set
  EXPECT_FALSE(decode_row(with_address).remote_addr.has_value());
}

TEST(DecodeRow, MapsStateNumbers) {
  const std::vector<std::pair<win::DWORD, TcpState>> cases = {
      {0, TcpState::Unknown},  {1, TcpState::Closed},   {2, TcpState::Listen},
      {3, TcpState::SynSent},  {4, TcpState::SynRecv},  {5, TcpState::Established},
      {6, TcpState::FinWait1}, {7, TcpState::FinWait2}, {8, TcpState::CloseWait},
      {9, TcpState::Closing},  {10, TcpState::LastAck}, {11, TcpState::TimeWait},
      {12, TcpState::Closed},  {13, TcpState::Unknown}, {0xFFFFFFFF, TcpState::Unknown},
  };
  for (const auto& [number, state] : cases) {
    EXPECT_EQ(decode_row(tcp4(number, 1)).state, state) << number;
    EXPECT_EQ(decode_row(tcp6(number, 1)).state, state) << number;
  }
}

TEST(DecodeRow, Ipv6RowsCarryNeitherScopeIdNorFlowLabel) {
  win::MIB_TCP6ROW_OWNER_PID row = tcp6(win::MIB_TCP_STATE_LISTEN, 5353);
  row.ucLocalAddr[0] = 0xFE;
  row.ucLocalAddr[1] = 0x80;
  row.dwLocalScopeId = 7;
  row.dwRemoteScopeId = 9;
  const SocketConnection connection = decode_row(row);
  EXPECT_EQ(connection.protocol, SocketProtocol::Tcp6);
  EXPECT_EQ(format_socket_address(connection.local_addr), "[fe80::1]:5353");
  EXPECT_FALSE(connection.remote_addr.has_value());

  win::MIB_UDP6ROW_OWNER_PID udp = udp6(546);
  udp.dwLocalScopeId = 7;
  EXPECT_EQ(format_socket_address(decode_row(udp).local_addr), "[::]:546");
}

TEST(DecodeRow, UdpRowsAreUnknownWithoutRemote) {
  for (const SocketConnection& connection : {decode_row(udp4(53)), decode_row(udp6(53))}) {
    EXPECT_EQ(connection.state, TcpState::Unknown);
    EXPECT_FALSE(connection.remote_addr.has_value());
    EXPECT_TRUE(connection.pid.has_value());
  }
  EXPECT_EQ(decode_row(udp4(53)).protocol, SocketProtocol::Udp);
  EXPECT_EQ(decode_row(udp6(53)).protocol, SocketProtocol::Udp6);
  EXPECT_EQ(decode_row(udp6(53)).pid, 400u);
}

FakeIpHelper host_with_every_table() {
  FakeIpHelper host;
  host.tables[{true, win::kAfInet}].bytes =
      table_bytes(std::vector{tcp4(win::MIB_TCP_STATE_ESTAB, 1), tcp4(win::MIB_TCP_STATE_LISTEN, 2),
                              tcp4(win::MIB_TCP_STATE_ESTAB, 3), tcp4(0, 4)});
  host.tables[{true, win::kAfInet6}].bytes = table_bytes(
      std::vector{tcp6(win::MIB_TCP_STATE_ESTAB, 5), tcp6(win::MIB_TCP_STATE_LISTEN, 6)});
  host.tables[{false, win::kAfInet}].bytes = table_bytes(std::vector{udp4(7), udp4(8)});
  host.tables[{false, win::kAfInet6}].bytes = table_bytes(std::vector{udp6(9)});
  return host;
}

TEST(ConnectionsByState, GroupsIpv4RowsBeforeIpv6RowsAndTcpBeforeUdp) {
  FakeIpHelper host = host_with_every_table();
  const auto groups = connections_by_state(host);
  ASSERT_TRUE(groups.ok());
  EXPECT_EQ(groups.value().size(), 3u);
  EXPECT_THAT(local_ports(groups.value().at(TcpState::Established)), ElementsAre(1, 3, 5));
  EXPECT_THAT(local_ports(groups.value().at(TcpState::Listen)), ElementsAre(2, 6));
  EXPECT_THAT(local_ports(groups.value().at(TcpState::Unknown)), ElementsAre(4, 7, 8, 9));

  const auto udp = udp_sockets_by_state(host);
  ASSERT_TRUE(udp.ok());
  ASSERT_EQ(udp.value().size(), 1u);
  EXPECT_THAT(local_ports(udp.value().at(TcpState::Unknown)), ElementsAre(7, 8, 9));

  const auto flat = flatten_connections(groups.value());
  EXPECT_EQ(flat.size(), 9u);
}

TEST(ReadIpTable, AsksForTheSizeThenReadsWithTheSameArguments) {
  FakeIpHelper host = host_with_every_table();
  ASSERT_TRUE(connections_by_state(host).ok());
  ASSERT_EQ(host.calls.size(), 8u);
  const std::vector<std::pair<bool, win::ULONG>> tables = {
      {true, win::kAfInet}, {true, win::kAfInet6}, {false, win::kAfInet}, {false, win::kAfInet6}};
  for (std::size_t i = 0; i < host.calls.size(); ++i) {
    const testing::IpHelperCall& call = host.calls[i];
    EXPECT_EQ(call.with_buffer, i % 2 == 1);
    EXPECT_EQ(std::pair(call.tcp, call.family), tables[i / 2]);
    const std::int32_t expected_class = call.tcp ? std::int32_t{win::TCP_TABLE_OWNER_PID_ALL}
                                                 : std::int32_t{win::UDP_TABLE_OWNER_PID};
    EXPECT_EQ(call.table_class, expected_class);
    EXPECT_EQ(call.order, win::FALSE);
    EXPECT_EQ(call.reserved, 0u);
  }
}

TEST(ReadIpTable, ATableThatGrewIsReadAgainAtTheSizeItNeedsNow) {
  FakeIpHelper host = host_with_every_table();
  host.tables[{false, win::kAfInet}].growths = 2;
  const auto read = read_ip_table(host, IpTable::Udp, win::kAfInet);
  ASSERT_TRUE(read.ok());
  const auto& table = host.tables[{false, win::kAfInet}].bytes;
  ASSERT_GE(read.value().size(), table.size());
  EXPECT_TRUE(std::equal(table.begin(), table.end(), read.value().begin()));
  ASSERT_EQ(host.calls.size(), 4u);  // the size query, two refused fills, the fill
}

TEST(ReadIpTable, FamiliesThatFailGiveNoRows) {
  FakeIpHelper host = host_with_every_table();
  host.tables[{false, win::kAfInet}].growths = 1000;  // grows at every read
  host.tables.erase({false, win::kAfInet6});          // the size query fails
  const auto udp = udp_sockets_by_state(host);
  ASSERT_TRUE(udp.ok());
  EXPECT_TRUE(udp.value().empty());
  EXPECT_EQ(host.calls.size(), 6u);  // four fills at most; no read after a size of 0
}

// A process out of descriptors or memory has not read the table, which is
// not the same as a table without rows: every query that reads it fails,
// naming the call and the cause. A family the host does not have still
// reads as no rows (above).
TEST(ReadIpTable, ATableTheHostCouldNotReadFailsEveryQueryThatReadsIt) {
  struct Case {
    bool tcp;
    win::ULONG family;
    win::DWORD code;
    std::string_view call;
    std::string_view result_code;
  };
  for (const Case& failing : {
           Case{true, win::kAfInet, win::ERROR_TOO_MANY_OPEN_FILES, "GetExtendedTcpTable(AF_INET)",
                "(0x80070004)"},
           Case{false, win::kAfInet6, win::ERROR_NOT_ENOUGH_MEMORY, "GetExtendedUdpTable(AF_INET6)",
                "(0x80070008)"},
       }) {
    SCOPED_TRACE(failing.call);
    FakeIpHelper host = host_with_every_table();
    host.tables[{failing.tcp, failing.family}].failure = failing.code;
    CapturingSink diagnostics;
    ProcessTrafficMap traffic;
    const auto failure = [](const auto& result) {
      EXPECT_FALSE(result.ok());
      return result.ok() ? Error::windows_api("no failure") : result.error();
    };
    std::vector<Error> failures = {
        failure(connections_by_state(host)),
        failure(failing.tcp ? tcp_connections_by_state(host) : udp_sockets_by_state(host)),
        failure(list_connections(host)),
        failure(connection_by_pid(host, 100)),
        failure(connection_by_inode(host, 0)),
        failure(connection_by_local_addr(host, SocketAddressV4{{127, 0, 0, 1}, 1})),
        failure(connection_by_remote_addr(host, SocketAddressV4{{127, 0, 0, 1}, 1})),
        failure(connections_in_state(host, TcpState::Listen)),
        failure(socket_state_summary(host)),
        failure(count_sockets(host)),
    };
    if (failing.tcp && failing.family == win::kAfInet) {
      failures.push_back(failure(process_socket_queues(100, host, diagnostics)));
      failures.push_back(failure(process_socket_stats(100, host, traffic)));
    }
    for (const Error& error : failures) {
      EXPECT_EQ(error.kind(), Error::Kind::WindowsApi);
      EXPECT_THAT(error.text(), ::testing::StartsWith(std::string(failing.call) + " failed: "));
      EXPECT_THAT(error.text(), ::testing::EndsWith(failing.result_code));
    }
    EXPECT_TRUE(diagnostics.lines().empty());
    EXPECT_EQ(host.open_brackets, 0);
  }
}

TEST(ConnectionsByState, LooksForTheOwnersOfAllItsTablesInOnePass) {
  FakeIpHelper host = host_with_every_table();
  ASSERT_TRUE(connections_by_state(host).ok());
  EXPECT_EQ(host.owner_passes, 1);
  ASSERT_TRUE(tcp_connections_by_state(host).ok());
  ASSERT_TRUE(udp_sockets_by_state(host).ok());
  EXPECT_EQ(host.owner_passes, 3);
  EXPECT_EQ(host.open_brackets, 0);
}

TEST(SocketStateSummary, CountsTheSameRowsFromTheTablesWithoutOwners) {
  FakeIpHelper host = host_with_every_table();
  host.tables[{true, win::kAfInet}].bytes = table_bytes(std::vector{
      tcp4(win::MIB_TCP_STATE_ESTAB, 1), tcp4(win::MIB_TCP_STATE_TIME_WAIT, 2),
      tcp4(win::MIB_TCP_STATE_CLOSE_WAIT, 3), tcp4(win::MIB_TCP_STATE_SYN_SENT, 4), tcp4(13, 5)});
  const auto summary = socket_state_summary(host);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(host.owner_passes, 0);
  for (const testing::IpHelperCall& call : host.calls) {
    const std::int32_t basic =
        call.tcp ? std::int32_t{win::TCP_TABLE_BASIC_ALL} : std::int32_t{win::UDP_TABLE_BASIC};
    EXPECT_EQ(call.table_class, basic);
  }
  EXPECT_EQ(summary.value(), (SocketStateSummary{10, 2, 1, 1, 1}));
  EXPECT_EQ(summary.value(), summarize_states(connections_by_state(host).value()));
}

TEST(CountSockets, CountsEveryProtocolAndStateFromTheTablesWithoutOwners) {
  FakeIpHelper host = host_with_every_table();
  const auto counts = count_sockets(host);
  ASSERT_TRUE(counts.ok());
  EXPECT_EQ(host.owner_passes, 0);
  EXPECT_EQ(host.open_brackets, 0);

  // Twelve states of tcp, twelve of tcp6, then udp and udp6, zeros included.
  ASSERT_EQ(counts.value().size(), 26u);
  std::map<std::pair<SocketProtocol, TcpState>, std::uint64_t> by_kind;
  for (const SocketCount& count : counts.value()) {
    EXPECT_TRUE(by_kind.emplace(std::pair(count.protocol, count.state), count.count).second);
  }
  EXPECT_EQ(counts.value().front(), (SocketCount{SocketProtocol::Tcp, TcpState::Established, 2}));
  EXPECT_EQ(counts.value().back(), (SocketCount{SocketProtocol::Udp6, TcpState::Unknown, 1}));
  EXPECT_EQ((by_kind[{SocketProtocol::Tcp, TcpState::Listen}]), 1u);
  EXPECT_EQ((by_kind[{SocketProtocol::Tcp, TcpState::Unknown}]), 1u);  // state 0
  EXPECT_EQ((by_kind[{SocketProtocol::Tcp6, TcpState::Established}]), 1u);
  EXPECT_EQ((by_kind[{SocketProtocol::Tcp6, TcpState::TimeWait}]), 0u);
  EXPECT_EQ((by_kind[{SocketProtocol::Udp, TcpState::Unknown}]), 2u);

  // The same rows the owner tables give, state by state.
  std::map<TcpState, std::uint64_t> per_state;
  for (const SocketCount& count : counts.value()) per_state[count.state] += count.count;
  const auto groups = connections_by_state(host);
  ASSERT_TRUE(groups.ok());
  for (const auto& [state, connections] : groups.value()) {
    EXPECT_EQ(per_state[state], connections.size()) << tcp_state_name(state);
  }
}

TEST(ReadIpTable, NeverReadsMoreRowsThanTheBufferHolds) {
  std::vector<std::byte> bytes = table_bytes(std::vector{udp4(7), udp4(8)});
  const win::DWORD inflated = 1000;
  std::memcpy(bytes.data(), &inflated, sizeof(inflated));
  bytes.resize(bytes.size() - 1);  // the second row is cut short
  EXPECT_EQ(table_rows<win::MIB_UDPROW_OWNER_PID>(bytes).size(), 1u);
  EXPECT_TRUE(table_rows<win::MIB_UDPROW_OWNER_PID>(std::span(bytes).first(3)).empty());
}

}  // namespace
}  // namespace hostlens
