#include "src/socket_tracker.h"

#include <gtest/gtest.h>

namespace hostlens {
namespace {

SocketConnection tcp(TcpState state, std::uint16_t local_port, std::optional<std::uint32_t> pid,
                     std::uint16_t remote_port = 0) {
  SocketConnection connection;
  connection.protocol = SocketProtocol::Tcp;
  connection.local_addr = SocketAddressV4{{0, 0, 0, 0}, local_port};
  if (remote_port != 0) connection.remote_addr = SocketAddressV4{{10, 0, 0, 9}, remote_port};
  connection.state = state;
  connection.pid = pid;
  return connection;
}

ConnectionsByState grouped(const std::vector<SocketConnection>& connections) {
  ConnectionsByState groups;
  for (const SocketConnection& c : connections) groups[c.state].push_back(c);
  return groups;
}

// Polls the fake tables in turn and returns, per poll, the records that
// would be delivered.
std::vector<std::vector<SocketConnectionEvent>> track(
    std::uint32_t pid, const std::vector<std::vector<SocketConnection>>& polls) {
  std::size_t next = 0;
  SocketTracking tracking([&](std::uint32_t asked) {
    EXPECT_EQ(asked, pid);  // the tables are read for the watched process
    return Result(grouped(polls[next++]));
  });
  std::vector<std::vector<SocketConnectionEvent>> delivered;
  for (std::size_t poll = 0; poll < polls.size(); ++poll) {
    delivered.emplace_back();
    const auto batch = tracking.poll(pid);
    for (const auto& event : *batch) {
      if (tracking.is_new(event)) delivered.back().push_back(event);
    }
  }
  return delivered;
}

TEST(SocketTracker, ReportsEachRecordOfTheProcessOnce) {
  const auto listener = tcp(TcpState::Listen, 8080, 42);
  const auto delivered = track(42, {{listener}, {listener}});
  ASSERT_EQ(delivered[0].size(), 1u);
  EXPECT_EQ(delivered[0][0].state, TcpState::Listen);
  EXPECT_EQ(delivered[0][0].pid, 42u);
  EXPECT_FALSE(delivered[0][0].remote_addr.has_value());
  EXPECT_TRUE(delivered[1].empty());
}

TEST(SocketTracker, ReportsAStateChangeButNotAReturnOrAReappearance) {
  const auto established = tcp(TcpState::Established, 5000, 42, 443);
  const auto close_wait = tcp(TcpState::CloseWait, 5000, 42, 443);
  const auto delivered = track(42, {{established}, {close_wait}, {established}, {}, {close_wait}});
  EXPECT_EQ(delivered[0].size(), 1u);
  ASSERT_EQ(delivered[1].size(), 1u);
  EXPECT_EQ(delivered[1][0].state, TcpState::CloseWait);
  EXPECT_TRUE(delivered[2].empty());
  EXPECT_TRUE(delivered[3].empty());
  EXPECT_TRUE(delivered[4].empty());
}

TEST(SocketTracker, IgnoresOtherProcessesAndOwnerlessRows) {
  const auto delivered =
      track(42, {{tcp(TcpState::Listen, 1, 43), tcp(TcpState::TimeWait, 2, std::nullopt)}});
  EXPECT_TRUE(delivered[0].empty());
}

TEST(SocketTracker, YieldsNothingWhenTheTablesCannotBeRead) {
  SocketTracking tracking(
      [](std::uint32_t) -> Result<ConnectionsByState> { return Error::windows_api("x"); });
  EXPECT_FALSE(tracking.poll(42).has_value());
}

TEST(SocketTracker, KeepsUdpEndpointsWithoutRemote) {
  SocketConnection udp6;
  udp6.protocol = SocketProtocol::Udp6;
  udp6.local_addr = SocketAddressV6{{}, 5353, 0, 0};
  udp6.state = TcpState::Unknown;
  udp6.pid = 42;
  const auto events = socket_events_of(42, grouped({udp6}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].protocol, SocketProtocol::Udp6);
  EXPECT_EQ(format_socket_address(events[0].local_addr), "[::]:5353");
  EXPECT_FALSE(events[0].remote_addr.has_value());
}

}  // namespace
}  // namespace hostlens
