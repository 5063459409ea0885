// The two-call read of an IP Helper socket table and the decoding of its
// rows, shared by every query that reads the TCP or UDP table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "hostlens/result.h"
#include "platform/iphlpapi.h"
#include "src/socket.h"

namespace hostlens {

enum class IpTable : std::uint8_t {
  Tcp,  // GetExtendedTcpTable, TCP_TABLE_OWNER_PID_ALL
  Udp,  // GetExtendedUdpTable, UDP_TABLE_OWNER_PID
  // The same rows without their owners, for queries that need none:
  TcpBasic,  // IPv4: GetExtendedTcpTable, TCP_TABLE_BASIC_ALL; IPv6: GetTcp6Table
  UdpBasic,  // GetExtendedUdpTable, UDP_TABLE_BASIC
};

// Asks for the size with a null buffer, then reads the table into a
// zero-filled buffer of exactly that size. A table that grew in between is
// read again at the size it reports, a few times at most; after that, and
// after a failed size query, the buffer is empty. A call that fails for
// want of descriptors or memory fails the read with WindowsApi: those
// tables are not empty, only unread. Any other failed read leaves the
// zeros, which read as a table without rows (a family the host does not
// have). Queries that read several owner tables bracket them with a
// platform::TableQueryScope.
Result<std::vector<std::byte>> read_ip_table(platform::IpHelper& api, IpTable table,
                                             win::ULONG address_family);

// The number of rows of a table buffer: dwNumEntries, but never more than
// the buffer holds.
template <class Row>
std::size_t table_row_count(std::span<const std::byte> table) {
  if (table.size() < win::kTableRowsOffset) return 0;
  win::DWORD count = 0;
  std::memcpy(&count, table.data(), sizeof(count));
  return std::min<std::size_t>(count, (table.size() - win::kTableRowsOffset) / sizeof(Row));
}

// Calls visit with each row of a table buffer, in table order.
template <class Row, class Visit>
void for_each_table_row(std::span<const std::byte> table, Visit&& visit) {
  const std::size_t count = table_row_count<Row>(table);
  for (std::size_t i = 0; i < count; ++i) {
    Row row;
    std::memcpy(&row, table.data() + win::kTableRowsOffset + i * sizeof(Row), sizeof(row));
    visit(row);
  }
}

// The rows of a table buffer.
template <class Row>
std::vector<Row> table_rows(std::span<const std::byte> table) {
  std::vector<Row> rows(table_row_count<Row>(table));
  if (!rows.empty()) {
    std::memcpy(rows.data(), table.data() + win::kTableRowsOffset, rows.size() * sizeof(Row));
  }
  return rows;
}

// The port of a port word: its low 16 bits in network order.
std::uint16_t port_from_word(win::DWORD word);

SocketConnection decode_row(const win::MIB_TCPROW_OWNER_PID& row);
SocketConnection decode_row(const win::MIB_TCP6ROW_OWNER_PID& row);
SocketConnection decode_row(const win::MIB_UDPROW_OWNER_PID& row);
SocketConnection decode_row(const win::MIB_UDP6ROW_OWNER_PID& row);

}  // namespace hostlens
