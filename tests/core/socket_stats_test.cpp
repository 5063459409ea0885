#include "src/socket_stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "fake_iphlpapi.h"

namespace hostlens {
namespace {

using ::testing::ElementsAre;
using testing::FakeIpHelper;
using testing::FakeTable;
using ::testing::IsEmpty;
using testing::port_word;
using testing::table_bytes;

constexpr win::DWORD kEstablished = 5;
constexpr win::DWORD kListen = 2;

win::DWORD ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return std::bit_cast<win::DWORD>(std::array<std::uint8_t, 4>{a, b, c, d});
}

win::MIB_TCPROW_OWNER_PID row(win::DWORD pid, std::uint16_t local_port, std::uint16_t remote_port,
                              win::DWORD state = kEstablished) {
  return {
      state, ipv4(10, 0, 0, 2), port_word(local_port), ipv4(10, 0, 0, 9), port_word(remote_port),
      pid};
}

SocketStats expected(std::uint32_t pid, std::uint16_t local_port, std::uint16_t remote_port,
                     TrafficTotals totals = {}) {
  SocketStats stats;
  stats.pid = pid;
  stats.local_addr = SocketAddressV4{{10, 0, 0, 2}, local_port};
  if (remote_port != 0) stats.remote_addr = SocketAddressV4{{10, 0, 0, 9}, remote_port};
  stats.bytes_sent = totals.bytes_sent;
  stats.bytes_received = totals.bytes_received;
  return stats;
}

class ProcessSocketStatsTest : public ::testing::Test {
 protected:
  void set_ipv4_rows(const std::vector<win::MIB_TCPROW_OWNER_PID>& rows) {
    api.tables[{true, win::kAfInet}] = FakeTable{table_bytes(rows)};
  }

  std::vector<SocketStats> stats_of(std::uint32_t pid) {
    auto stats = process_socket_stats(pid, api, traffic);
    EXPECT_TRUE(stats.ok());
    return stats.ok() ? std::move(stats).value() : std::vector<SocketStats>();
  }

  FakeIpHelper api;
  ProcessTrafficMap traffic;
};

TEST_F(ProcessSocketStatsTest, ListsTheRowsOfThePidInTableOrderWithTotalsOnTheFirst) {
  set_ipv4_rows({row(7, 1000, 80), row(42, 50000, 443), row(42, 8080, 0, kListen), row(8, 1, 2),
                 row(42, 50001, 22, 11)});
  traffic.add(42, TrafficDirection::Sent, 100);
  traffic.add(42, TrafficDirection::Received, 5);

  EXPECT_THAT(stats_of(42), ElementsAre(expected(42, 50000, 443, {100, 5}), expected(42, 8080, 0),
                                        expected(42, 50001, 22)));
  ASSERT_EQ(api.calls.size(), 2u);  // the size query and the fill of the IPv4 TCP table only
  EXPECT_THAT(api.process_brackets, ElementsAre(42u));
  for (const auto& call : api.calls) {
    EXPECT_TRUE(call.tcp);
    EXPECT_EQ(call.family, win::kAfInet);
    EXPECT_EQ(call.table_class, win::TCP_TABLE_OWNER_PID_ALL);
    EXPECT_EQ(call.order, win::FALSE);
  }
}

TEST_F(ProcessSocketStatsTest, APidNotSeenByTheTraceHasZeroTotals) {
  set_ipv4_rows({row(42, 50000, 443)});
  EXPECT_THAT(stats_of(42), ElementsAre(expected(42, 50000, 443)));
  EXPECT_EQ(traffic.find(42), std::nullopt);
}

TEST_F(ProcessSocketStatsTest, NoIpv4RowsMeansNoRowsWhateverTheTotals) {
  traffic.add(42, TrafficDirection::Sent, 100);
  set_ipv4_rows({row(7, 1000, 80)});
  api.tables[{true, win::kAfInet6}] = FakeTable{table_bytes(std::vector<win::MIB_TCP6ROW_OWNER_PID>{
      win::MIB_TCP6ROW_OWNER_PID{{}, 0, port_word(80), {}, 0, 0, kEstablished, 42}})};
  EXPECT_THAT(stats_of(42), IsEmpty());
}

TEST_F(ProcessSocketStatsTest, AnUnreadableTableGivesNoRows) {
  traffic.add(42, TrafficDirection::Sent, 100);
  EXPECT_THAT(stats_of(42), IsEmpty());  // no table at all

  api.tables[{true, win::kAfInet}] = FakeTable{table_bytes(std::vector{row(42, 1, 2)}), 1000};
  EXPECT_THAT(stats_of(42), IsEmpty());  // every fill fails
}

}  // namespace
}  // namespace hostlens
