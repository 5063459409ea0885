// A scripted IP Helper: each table and family answers with the raw bytes it
// was given, through the two-call contract.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/iphlpapi.h"

namespace hostlens::testing {

struct FakeTable {
  std::vector<std::byte> bytes;
  bool fill_fails = false;  // the second call fails as if the table had grown
};

struct IpHelperCall {
  bool tcp;
  bool with_buffer;
  win::BOOL order;
  win::ULONG family;
  std::int32_t table_class;
  win::ULONG reserved;
};

// A DWORD whose four bytes lie in memory in the given order, as addresses
// do in the rows.
inline win::DWORD word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return std::bit_cast<win::DWORD>(std::array<std::uint8_t, 4>{b0, b1, b2, b3});
}
// A row's port word: the port in network order in the low 16 bits.
inline win::DWORD port_word(std::uint16_t port) {
  return word(static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port), 0, 0);
}

// Raw table bytes: the row count, then the rows as they lie in memory.
template <class Row>
std::vector<std::byte> table_bytes(const std::vector<Row>& rows) {
  std::vector<std::byte> bytes(win::kTableRowsOffset + rows.size() * sizeof(Row));
  const auto count = static_cast<win::DWORD>(rows.size());
  std::memcpy(bytes.data(), &count, sizeof(count));
  if (!rows.empty()) {
    std::memcpy(bytes.data() + win::kTableRowsOffset, rows.data(), rows.size() * sizeof(Row));
  }
  return bytes;
}

// The statistics of one connection, keyed by its local port.
struct FakeEStats {
  win::ULONG enable_send = win::NO_ERROR;
  win::ULONG enable_rec = win::NO_ERROR;
  win::ULONG read_send = win::NO_ERROR;
  win::ULONG read_rec = win::NO_ERROR;
  win::TCP_ESTATS_SEND_BUFF_ROD_v0 send{};
  win::TCP_ESTATS_REC_ROD_v0 rec{};
};

struct EStatsCall {
  bool read;  // Get, else Set
  win::TCP_ESTATS_TYPE type;
  std::uint16_t local_port;
  win::ULONG size;      // rw size for Set, rod size for Get
  win::UCHAR enable;    // the rw block's EnableCollection for Set
  bool rod_was_zeroed;  // for Get
};

class FakeIpHelper : public platform::IpHelper {
 public:
  std::map<std::uint16_t, FakeEStats> estats;
  std::vector<EStatsCall> estats_calls;

  // Keyed by (is TCP, Windows address family); a missing table answers
  // every call with ERROR_NOT_SUPPORTED and leaves the size alone.
  std::map<std::pair<bool, win::ULONG>, FakeTable> tables;
  std::vector<IpHelperCall> calls;

  win::DWORD GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order, win::ULONG family,
                                 win::TCP_TABLE_CLASS table_class, win::ULONG reserved) override {
    calls.push_back({true, table != nullptr, order, family, table_class, reserved});
    return answer(true, family, table, size);
  }
  win::DWORD GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order, win::ULONG family,
                                 win::UDP_TABLE_CLASS table_class, win::ULONG reserved) override {
    calls.push_back({false, table != nullptr, order, family, table_class, reserved});
    return answer(false, family, table, size);
  }

  win::ULONG SetPerTcpConnectionEStats(const win::MIB_TCPROW* row, win::TCP_ESTATS_TYPE type,
                                       win::UCHAR* rw, win::ULONG, win::ULONG rw_size,
                                       win::ULONG) override {
    const std::uint16_t port = local_port(*row);
    estats_calls.push_back({false, type, port, rw_size, *rw, false});
    const FakeEStats& stats = estats[port];
    return type == win::TcpConnectionEstatsSendBuff ? stats.enable_send : stats.enable_rec;
  }

  win::ULONG GetPerTcpConnectionEStats(const win::MIB_TCPROW* row, win::TCP_ESTATS_TYPE type,
                                       win::UCHAR*, win::ULONG, win::ULONG, win::UCHAR*, win::ULONG,
                                       win::ULONG, win::UCHAR* rod, win::ULONG,
                                       win::ULONG rod_size) override {
    const std::uint16_t port = local_port(*row);
    const bool zeroed = std::all_of(rod, rod + rod_size, [](win::UCHAR b) { return b == 0; });
    estats_calls.push_back({true, type, port, rod_size, 0, zeroed});
    const FakeEStats& stats = estats[port];
    if (type == win::TcpConnectionEstatsSendBuff) {
      if (stats.read_send == win::NO_ERROR) std::memcpy(rod, &stats.send, sizeof(stats.send));
      return stats.read_send;
    }
    if (stats.read_rec == win::NO_ERROR) std::memcpy(rod, &stats.rec, sizeof(stats.rec));
    return stats.read_rec;
  }

 private:
  static std::uint16_t local_port(const win::MIB_TCPROW& row) {
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), &row.dwLocalPort, bytes.size());
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  }

  win::DWORD answer(bool tcp, win::ULONG family, void* table, win::DWORD* size) {
    const auto found = tables.find({tcp, family});
    if (found == tables.end()) return win::ERROR_NOT_SUPPORTED;
    const FakeTable& fake = found->second;
    const auto needed = static_cast<win::DWORD>(fake.bytes.size());
    if (table == nullptr || *size < needed || fake.fill_fails) {
      *size = needed + (table == nullptr ? 0 : 64);
      return win::ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(table, fake.bytes.data(), fake.bytes.size());
    return win::NO_ERROR;
  }
};

}  // namespace hostlens::testing
