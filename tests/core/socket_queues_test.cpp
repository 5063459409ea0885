#include "src/socket_queues.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

#include "fake_iphlpapi.h"
#include "trace_doubles.h"

namespace hostlens {
namespace {

using testing::CapturingSink;
using ::testing::ElementsAre;
using testing::FakeEStats;
using testing::FakeIpHelper;
using testing::FakeTable;
using testing::port_word;
using testing::table_bytes;
using testing::word;

constexpr win::DWORD kEstablished = 5;
constexpr win::DWORD kListen = 2;

win::MIB_TCPROW_OWNER_PID row(win::DWORD state, std::uint16_t local_port, win::DWORD pid,
                              std::uint16_t remote_port = 0) {
  return {
      state, word(10, 0, 0, 2), port_word(local_port), word(10, 0, 0, 9), port_word(remote_port),
      pid};
}

FakeIpHelper host_with(const std::vector<win::MIB_TCPROW_OWNER_PID>& rows) {
  FakeIpHelper host;
  host.tables[{true, win::kAfInet}] = FakeTable{table_bytes(rows)};
  return host;
}

TEST(SocketQueues, SumsQueuesAndReportsEachStatisticsCall) {
  FakeIpHelper host =
      host_with({row(kEstablished, 50000, 7, 443), row(kListen, 80, 8), row(kListen, 8080, 7)});
  FakeEStats& connected = host.estats[50000];
  connected.send.CurRetxQueue = 100;
  connected.send.CurAppWQueue = 23;
  connected.rec.CurAppRQueue = 4294967290;
  connected.rec.CurReasmQueue = 10;
  FakeEStats& listener = host.estats[8080];
  listener.enable_send = 1168;
  listener.enable_rec = 1168;
  listener.read_send = 1168;
  listener.read_rec = 1168;
  CapturingSink sink;

  const auto queues = process_socket_queues(7, host, sink);
  ASSERT_TRUE(queues.ok());
  ASSERT_EQ(queues.value().size(), 2u);
  const SocketQueueInfo& first = queues.value()[0];
  EXPECT_EQ(first.pid, 7u);
  EXPECT_EQ(first.send_queue_bytes, 123u);
  EXPECT_EQ(first.recv_queue_bytes, 4294967295u);  // capped, not wrapped
  EXPECT_EQ(first.state, TcpState::Established);
  ASSERT_TRUE(first.remote_addr.has_value());
  EXPECT_EQ(format_socket_address(*first.remote_addr), "10.0.0.9:443");
  const SocketQueueInfo& second = queues.value()[1];
  EXPECT_EQ(second.state, TcpState::Listen);
  EXPECT_FALSE(second.remote_addr.has_value());
  EXPECT_EQ(second.send_queue_bytes, 0u);
  EXPECT_EQ(second.recv_queue_bytes, 0u);
  for (const SocketQueueInfo& info : queues.value()) {
    EXPECT_EQ(info.fd, 0u);
    EXPECT_EQ(info.protocol, SocketProtocol::Tcp);
    EXPECT_EQ(info.recv_queue_hiwat, 0u);
    EXPECT_EQ(info.send_queue_hiwat, 0u);
  }

  EXPECT_THAT(
      sink.lines(),
      ElementsAre(
          "[QueueStats] GetPerTcpConnectionEStats(SendBuff) returned 0 for 10.0.0.2:50000",
          "[QueueStats]   CurAppWQueue=23 CurRetxQueue=100 send_queue=123",
          "[QueueStats] GetPerTcpConnectionEStats(Rec) returned 0 for 10.0.0.2:50000",
          "[QueueStats]   CurAppRQueue=4294967290 CurReasmQueue=10 recv_queue=4294967295",
          "[QueueStats] SetPerTcpConnectionEStats(SendBuff) returned 1168",
          "[QueueStats] SetPerTcpConnectionEStats(Rec) returned 1168",
          "[QueueStats] GetPerTcpConnectionEStats(SendBuff) returned 1168 for 10.0.0.2:8080",
          "[QueueStats] GetPerTcpConnectionEStats(Rec) returned 1168 for 10.0.0.2:8080"));
}

TEST(SocketQueues, CallsEachStatisticsOperationAsTheServiceExpects) {
  FakeIpHelper host = host_with({row(kEstablished, 50000, 7, 443)});
  CapturingSink sink;
  ASSERT_TRUE(process_socket_queues(7, host, sink).ok());
  ASSERT_EQ(host.estats_calls.size(), 4u);
  const auto& calls = host.estats_calls;
  EXPECT_FALSE(calls[0].read);
  EXPECT_EQ(calls[0].type, win::TcpConnectionEstatsSendBuff);
  EXPECT_EQ(calls[0].size, 1u);
  EXPECT_EQ(calls[0].enable, 1);
  EXPECT_EQ(calls[1].type, win::TcpConnectionEstatsRec);
  EXPECT_TRUE(calls[2].read);
  EXPECT_EQ(calls[2].size, 32u);
  EXPECT_TRUE(calls[2].rod_was_zeroed);
  EXPECT_EQ(calls[3].size, 72u);
  EXPECT_TRUE(calls[3].rod_was_zeroed);
}

TEST(SocketQueues, AFailedReadLeavesItsQueueAtZero) {
  FakeIpHelper host = host_with({row(kEstablished, 50000, 7, 443)});
  host.estats[50000].read_send = 5;
  host.estats[50000].rec.CurAppRQueue = 9;
  CapturingSink sink;
  const auto queues = process_socket_queues(7, host, sink);
  ASSERT_EQ(queues.value().size(), 1u);
  EXPECT_EQ(queues.value()[0].send_queue_bytes, 0u);
  EXPECT_EQ(queues.value()[0].recv_queue_bytes, 9u);
  EXPECT_EQ(sink.lines().front(),
            "[QueueStats] GetPerTcpConnectionEStats(SendBuff) returned 5 for 10.0.0.2:50000");
  EXPECT_EQ(sink.lines().size(), 3u);
}

TEST(SocketQueues, NoRowsOfTheProcessMeansNoCallsAndNoLines) {
  FakeIpHelper host = host_with({row(kEstablished, 50000, 8, 443)});
  CapturingSink sink;
  EXPECT_TRUE(process_socket_queues(7, host, sink).value().empty());
  EXPECT_TRUE(host.estats_calls.empty());
  EXPECT_TRUE(sink.lines().empty());
  EXPECT_EQ(host.process_brackets, std::vector<std::uint32_t>{7});

  FakeIpHelper empty;  // the table cannot be read at all
  EXPECT_TRUE(process_socket_queues(7, empty, sink).value().empty());
  EXPECT_TRUE(sink.lines().empty());
}

TEST(SocketQueues, CappedSum) {
  EXPECT_EQ(capped_queue_sum(100, 23), 123u);
  EXPECT_EQ(capped_queue_sum(4294967295u, 0), 4294967295u);
  EXPECT_EQ(capped_queue_sum(4294967290u, 10), 4294967295u);
  EXPECT_EQ(capped_queue_sum(~0ull, ~0ull), 4294967295u);
}

}  // namespace
}  // namespace hostlens
