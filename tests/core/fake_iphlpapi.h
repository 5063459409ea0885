// A scripted IP Helper: each table and family answers with the raw bytes it
// was given, through the two-call contract; the classes without owners
// answer with the same rows, their owner column dropped.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/iphlpapi.h"

namespace hostlens::testing {

struct FakeTable {
  std::vector<std::byte> bytes;
  // How many fills fail as if the table had grown since the size it gave.
  int growths = 0;
  // The code every call of this table returns instead of an answer.
  win::DWORD failure = win::NO_ERROR;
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

// Owner-pid table bytes as the same rows of another layout; given an
// owner, only the rows of that owner.
template <class From, class To>
std::vector<std::byte> converted_rows(const std::vector<std::byte>& bytes,
                                      To (*convert)(const From&),
                                      std::optional<std::uint32_t> owner = std::nullopt) {
  if (bytes.size() < win::kTableRowsOffset) return bytes;
  win::DWORD count = 0;
  std::memcpy(&count, bytes.data(), sizeof(count));
  const std::size_t fits = (bytes.size() - win::kTableRowsOffset) / sizeof(From);
  std::vector<To> rows;
  for (std::size_t i = 0; i < std::min<std::size_t>(count, fits); ++i) {
    From row{};
    std::memcpy(&row, bytes.data() + win::kTableRowsOffset + i * sizeof(From), sizeof(row));
    if (!owner || row.dwOwningPid == *owner) rows.push_back(convert(row));
  }
  return table_bytes(rows);
}

inline win::MIB_TCPROW basic_row(const win::MIB_TCPROW_OWNER_PID& row) {
  return {row.dwState, row.dwLocalAddr, row.dwLocalPort, row.dwRemoteAddr, row.dwRemotePort};
}
inline win::MIB_TCP6ROW basic_row(const win::MIB_TCP6ROW_OWNER_PID& row) {
  win::MIB_TCP6ROW basic{};
  basic.State = row.dwState;
  std::memcpy(basic.LocalAddr, row.ucLocalAddr, sizeof(basic.LocalAddr));
  basic.dwLocalScopeId = row.dwLocalScopeId;
  basic.dwLocalPort = row.dwLocalPort;
  std::memcpy(basic.RemoteAddr, row.ucRemoteAddr, sizeof(basic.RemoteAddr));
  basic.dwRemoteScopeId = row.dwRemoteScopeId;
  basic.dwRemotePort = row.dwRemotePort;
  return basic;
}
inline win::MIB_UDPROW basic_row(const win::MIB_UDPROW_OWNER_PID& row) {
  return {row.dwLocalAddr, row.dwLocalPort};
}
inline win::MIB_UDP6ROW basic_row(const win::MIB_UDP6ROW_OWNER_PID& row) {
  win::MIB_UDP6ROW basic{};
  std::memcpy(basic.dwLocalAddr, row.ucLocalAddr, sizeof(basic.dwLocalAddr));
  basic.dwLocalScopeId = row.dwLocalScopeId;
  basic.dwLocalPort = row.dwLocalPort;
  return basic;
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

  // Keyed by (is TCP, Windows address family), in the owner-pid layout; a
  // missing table answers every call with ERROR_NOT_SUPPORTED and leaves
  // the size alone.
  std::map<std::pair<bool, win::ULONG>, FakeTable> tables;
  // Every table call; GetTcp6Table shows as the basic class of IPv6.
  std::vector<IpHelperCall> calls;

  // The passes over the socket owners that a host sharing one pass per
  // bracketed query makes: one for each size query of an owner table
  // outside a bracket, one for each outermost bracket that has any.
  int owner_passes = 0;
  int open_brackets = 0;
  // The process of each outermost bracket about one; inside it, the owner
  // tables hold that process's rows alone, as a host may make them.
  std::vector<std::uint32_t> process_brackets;

  win::DWORD GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order, win::ULONG family,
                                 win::TCP_TABLE_CLASS table_class, win::ULONG reserved) override {
    calls.push_back({true, table != nullptr, order, family, table_class, reserved});
    const bool basic = table_class <= win::TCP_TABLE_BASIC_ALL;
    if (!basic && table == nullptr) note_owner_read();
    return answer(true, family, table, size, basic);
  }
  win::DWORD GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order, win::ULONG family,
                                 win::UDP_TABLE_CLASS table_class, win::ULONG reserved) override {
    calls.push_back({false, table != nullptr, order, family, table_class, reserved});
    const bool basic = table_class == win::UDP_TABLE_BASIC;
    if (!basic && table == nullptr) note_owner_read();
    return answer(false, family, table, size, basic);
  }
  win::ULONG GetTcp6Table(win::MIB_TCP6TABLE* table, win::ULONG* size, win::BOOL order) override {
    calls.push_back({true, table != nullptr, order, win::kAfInet6, win::TCP_TABLE_BASIC_ALL, 0});
    return answer(true, win::kAfInet6, table, size, true);
  }

  void begin_table_query() override {
    if (open_brackets++ == 0) {
      bracket_passed_ = false;
      only_owner_.reset();
    }
  }
  void begin_process_table_query(std::uint32_t pid) override {
    if (open_brackets == 0) {
      process_brackets.push_back(pid);
      begin_table_query();
      only_owner_ = pid;
    } else {
      begin_table_query();
    }
  }
  void end_table_query() override {
    if (--open_brackets == 0) only_owner_.reset();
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

  void note_owner_read() {
    if (open_brackets == 0 || !bracket_passed_) ++owner_passes;
    if (open_brackets > 0) bracket_passed_ = true;
  }

  static std::vector<std::byte> basic_bytes(bool tcp, win::ULONG family,
                                            const std::vector<std::byte>& bytes) {
    using win::MIB_TCP6ROW_OWNER_PID, win::MIB_TCPROW_OWNER_PID;
    using win::MIB_UDP6ROW_OWNER_PID, win::MIB_UDPROW_OWNER_PID;
    const bool ipv6 = family == win::kAfInet6;
    if (tcp) {
      return ipv6 ? converted_rows<MIB_TCP6ROW_OWNER_PID>(bytes, basic_row)
                  : converted_rows<MIB_TCPROW_OWNER_PID>(bytes, basic_row);
    }
    return ipv6 ? converted_rows<MIB_UDP6ROW_OWNER_PID>(bytes, basic_row)
                : converted_rows<MIB_UDPROW_OWNER_PID>(bytes, basic_row);
  }

  template <class Row>
  static std::vector<std::byte> rows_of_owner(const std::vector<std::byte>& bytes,
                                              std::uint32_t pid) {
    return converted_rows<Row, Row>(
        bytes, +[](const Row& row) { return row; }, pid);
  }

  std::vector<std::byte> owner_bytes(bool tcp, win::ULONG family,
                                     const std::vector<std::byte>& bytes) const {
    using win::MIB_TCP6ROW_OWNER_PID, win::MIB_TCPROW_OWNER_PID;
    using win::MIB_UDP6ROW_OWNER_PID, win::MIB_UDPROW_OWNER_PID;
    if (!only_owner_) return bytes;
    const bool ipv6 = family == win::kAfInet6;
    if (tcp) {
      return ipv6 ? rows_of_owner<MIB_TCP6ROW_OWNER_PID>(bytes, *only_owner_)
                  : rows_of_owner<MIB_TCPROW_OWNER_PID>(bytes, *only_owner_);
    }
    return ipv6 ? rows_of_owner<MIB_UDP6ROW_OWNER_PID>(bytes, *only_owner_)
                : rows_of_owner<MIB_UDPROW_OWNER_PID>(bytes, *only_owner_);
  }

  win::DWORD answer(bool tcp, win::ULONG family, void* table, win::DWORD* size, bool basic) {
    const auto found = tables.find({tcp, family});
    if (found == tables.end()) return win::ERROR_NOT_SUPPORTED;
    FakeTable& fake = found->second;
    if (fake.failure != win::NO_ERROR) return fake.failure;
    const std::vector<std::byte> bytes =
        basic ? basic_bytes(tcp, family, fake.bytes) : owner_bytes(tcp, family, fake.bytes);
    const auto needed = static_cast<win::DWORD>(bytes.size());
    const bool grew = table != nullptr && fake.growths > 0;
    if (grew) --fake.growths;
    if (table == nullptr || *size < needed || grew) {
      *size = needed + (table == nullptr ? 0 : 64);
      return win::ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(table, bytes.data(), bytes.size());
    return win::NO_ERROR;
  }

  bool bracket_passed_ = false;
  std::optional<std::uint32_t> only_owner_;
};

}  // namespace hostlens::testing
