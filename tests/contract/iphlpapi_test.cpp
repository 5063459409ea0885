// What the core relies on of the IP Helper socket tables: the size query,
// the owner-pid row layouts of both families, and the extended statistics of
// one connection.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "implementations.h"
#include "src/socket_table.h"
#include "support/test_host.h"
#include "support/wine_stub.h"

namespace hostlens::contract {
namespace {

using test_host::current_process_id;
using test_host::Family;
using test_host::LoopbackSocket;
using test_host::wine_lies_about;

win::ULONG family_code(Family family) {
  return family == Family::V4 ? win::kAfInet : win::kAfInet6;
}

template <class Api>
class IpHelperTables : public ::testing::Test {
 protected:
  win::DWORD call(IpTable table, Family family, void* buffer, win::DWORD* size) {
    if (table == IpTable::Tcp) {
      return api_.GetExtendedTcpTable(buffer, size, win::FALSE, family_code(family),
                                      win::TCP_TABLE_OWNER_PID_ALL, 0);
    }
    return api_.GetExtendedUdpTable(buffer, size, win::FALSE, family_code(family),
                                    win::UDP_TABLE_OWNER_PID, 0);
  }

  // The size query, then fills until one succeeds: sockets of other
  // processes come and go in between (under Wine, the Linux host's sockets
  // are in the tables too). A fill that fails asks for the size it needs.
  std::vector<std::byte> read(IpTable table, Family family) {
    win::DWORD size = 0;
    EXPECT_EQ(call(table, family, nullptr, &size), win::ERROR_INSUFFICIENT_BUFFER);
    for (int attempt = 0; attempt < 10; ++attempt) {
      EXPECT_GE(size, win::kTableRowsOffset);
      std::vector<std::byte> buffer(size + size / 2);
      size = static_cast<win::DWORD>(buffer.size());
      const win::DWORD status = call(table, family, buffer.data(), &size);
      if (status == win::NO_ERROR) return buffer;
      EXPECT_EQ(status, win::ERROR_INSUFFICIENT_BUFFER);
    }
    ADD_FAILURE() << "the table grew at every attempt";
    return {};
  }

  // The connections of a table on a local port, decoded.
  std::vector<SocketConnection> on_port(IpTable table, Family family, std::uint16_t port) {
    const auto bytes = read(table, family);
    std::vector<SocketConnection> found;
    const auto keep = [&](const auto& rows) {
      for (const auto& row : rows) {
        if (port_from_word(row.dwLocalPort) == port) found.push_back(decode_row(row));
      }
    };
    if (table == IpTable::Tcp && family == Family::V4) {
      keep(table_rows<win::MIB_TCPROW_OWNER_PID>(bytes));
    } else if (table == IpTable::Tcp) {
      keep(table_rows<win::MIB_TCP6ROW_OWNER_PID>(bytes));
    } else if (family == Family::V4) {
      keep(table_rows<win::MIB_UDPROW_OWNER_PID>(bytes));
    } else {
      keep(table_rows<win::MIB_UDP6ROW_OWNER_PID>(bytes));
    }
    return found;
  }

  Api api_;
};
TYPED_TEST_SUITE(IpHelperTables, IpHelperImplementations);

constexpr Family kFamilies[] = {Family::V4, Family::V6};

TYPED_TEST(IpHelperTables, ListenersAndConnectionsOfBothFamiliesWithTheirOwners) {
  for (const Family family : kFamilies) {
    SCOPED_TRACE(family == Family::V4 ? "IPv4" : "IPv6");
    const auto listener = LoopbackSocket::tcp_listener(family);
    const auto [client, server] = listener.connect();

    const auto listening = this->on_port(IpTable::Tcp, family, listener.port());
    ASSERT_EQ(listening.size(), 2u);  // the listener and the accepted end
    const auto connecting = this->on_port(IpTable::Tcp, family, client.port());
    ASSERT_EQ(connecting.size(), 1u);
    EXPECT_EQ(connecting[0].state, TcpState::Established);
    ASSERT_TRUE(connecting[0].remote_addr.has_value());
    EXPECT_EQ(port_of(*connecting[0].remote_addr), listener.port());
    for (const SocketConnection& row : listening) {
      EXPECT_TRUE(row.state == TcpState::Listen || row.state == TcpState::Established);
    }
    if (!wine_lies_about("the owner of this process's TCP sockets (pid 0)")) {
      EXPECT_EQ(connecting[0].pid, current_process_id());
      for (const SocketConnection& row : listening) EXPECT_EQ(row.pid, current_process_id());
    }
  }
}

TYPED_TEST(IpHelperTables, UdpSocketsOfBothFamiliesWithTheirOwners) {
  for (const Family family : kFamilies) {
    SCOPED_TRACE(family == Family::V4 ? "IPv4" : "IPv6");
    const auto socket = LoopbackSocket::udp(family);
    const auto rows = this->on_port(IpTable::Udp, family, socket.port());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].remote_addr.has_value());
    if (!wine_lies_about("the owner of a UDP socket (pid 0)")) {
      EXPECT_EQ(rows[0].pid, current_process_id());
    }
  }
}

TYPED_TEST(IpHelperTables, ATooSmallBufferGetsTheSizeItNeeds) {
  const auto listener = LoopbackSocket::tcp_listener(Family::V4);
  std::vector<std::byte> small(win::kTableRowsOffset);
  auto size = static_cast<win::DWORD>(small.size());
  EXPECT_EQ(this->call(IpTable::Tcp, Family::V4, small.data(), &size),
            win::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(size, small.size());
}

TYPED_TEST(IpHelperTables, RefusesAMissingSizeAndUnknownFamiliesAndClasses) {
  auto& api = this->api_;
  win::DWORD size = 0;
  EXPECT_EQ(api.GetExtendedTcpTable(nullptr, nullptr, win::FALSE, win::kAfInet,
                                    win::TCP_TABLE_OWNER_PID_ALL, 0),
            win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(api.GetExtendedUdpTable(nullptr, &size, win::FALSE, 10, win::UDP_TABLE_OWNER_PID, 0),
            win::ERROR_INVALID_PARAMETER);
  EXPECT_EQ(api.GetExtendedTcpTable(nullptr, &size, win::FALSE, win::kAfInet,
                                    static_cast<win::TCP_TABLE_CLASS>(9), 0),
            win::ERROR_INVALID_PARAMETER);
}

// The row of the IPv4 connection from the local port to the remote one.
win::MIB_TCPROW row_of(std::uint16_t local_port, std::uint16_t remote_port) {
  const auto port_word = [](std::uint16_t port) {
    const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(port >> 8),
                                               static_cast<std::uint8_t>(port & 0xFF), 0, 0};
    return std::bit_cast<win::DWORD>(bytes);
  };
  const auto loopback = std::bit_cast<win::DWORD>(std::array<std::uint8_t, 4>{127, 0, 0, 1});
  return win::MIB_TCPROW{win::MIB_TCP_STATE_ESTAB, loopback, port_word(local_port), loopback,
                         port_word(remote_port)};
}

TYPED_TEST(IpHelperTables, ExtendedStatisticsOfAConnectionAndItsQueues) {
  auto& api = this->api_;
  const auto listener = LoopbackSocket::tcp_listener(Family::V4);
  const auto [client, server] = listener.connect();
  const win::MIB_TCPROW row = row_of(server.port(), client.port());

  win::TCP_ESTATS_REC_RW_v0 enable{1};
  const win::ULONG enabled =
      api.SetPerTcpConnectionEStats(&row, win::TcpConnectionEstatsRec,
                                    reinterpret_cast<win::UCHAR*>(&enable), 0, sizeof(enable), 0);
  win::TCP_ESTATS_REC_ROD_v0 receive{};
  const auto get = [&] {
    return api.GetPerTcpConnectionEStats(&row, win::TcpConnectionEstatsRec, nullptr, 0, 0, nullptr,
                                         0, 0, reinterpret_cast<win::UCHAR*>(&receive), 0,
                                         sizeof(receive));
  };
  if (wine_lies_about("extended TCP statistics (not supported; reading them ends the process)")) {
    EXPECT_EQ(enabled, win::ERROR_NOT_SUPPORTED);
    HOSTLENS_EXPECT_WINE_STUB(get());
    return;
  }
  if (enabled == win::ERROR_ACCESS_DENIED) GTEST_SKIP() << "needs administrator rights";
  ASSERT_EQ(enabled, win::NO_ERROR);
  ASSERT_EQ(get(), win::NO_ERROR);
  EXPECT_EQ(receive.CurAppRQueue, 0u);

  // Sent but not read yet: waiting in the receiving end's queue.
  client.send(std::string(100, 'q'));
  for (int attempt = 0; attempt < 100 && receive.CurAppRQueue == 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(get(), win::NO_ERROR);
  }
  EXPECT_EQ(receive.CurAppRQueue, 100u);

  const win::MIB_TCPROW nowhere = row_of(client.port(), client.port());
  EXPECT_EQ(api.GetPerTcpConnectionEStats(&nowhere, win::TcpConnectionEstatsRec, nullptr, 0, 0,
                                          nullptr, 0, 0, reinterpret_cast<win::UCHAR*>(&receive), 0,
                                          sizeof(receive)),
            win::ERROR_NOT_FOUND);
}

}  // namespace
}  // namespace hostlens::contract
