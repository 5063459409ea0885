// A scripted IP Helper: each table and family answers with the raw bytes it
// was given, through the two-call contract.
#pragma once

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

class FakeIpHelper : public platform::IpHelper {
 public:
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

 private:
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
