// The iphlpapi (IP Helper) operations the core calls. Each member keeps the
// Windows contract: the same arguments, buffers, table layouts and returned
// error codes. The host implementation lives in linux/ or win32/; tests
// derive fakes from this interface.
#pragma once

#include <cstdint>

#include "platform/win/estats_types.h"
#include "platform/win/iphlpapi_types.h"

namespace hostlens::platform {

class IpHelper {
 public:
  virtual ~IpHelper() = default;

  // Socket tables. With a null or too small table the call fails with
  // ERROR_INSUFFICIENT_BUFFER and writes the size it needs to *size.
  virtual win::DWORD GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order,
                                         win::ULONG address_family,
                                         win::TCP_TABLE_CLASS table_class, win::ULONG reserved) = 0;
  virtual win::DWORD GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order,
                                         win::ULONG address_family,
                                         win::UDP_TABLE_CLASS table_class, win::ULONG reserved) = 0;
  // The IPv6 TCP table without owners, which GetExtendedTcpTable does not
  // give (its basic classes are IPv4 only); the same size contract.
  virtual win::ULONG GetTcp6Table(win::MIB_TCP6TABLE* table, win::ULONG* size, win::BOOL order) = 0;

  // Not Windows operations: they bracket the table reads of one core query
  // on the calling thread, so that a host may share work between them (the
  // Linux stand-in finds the owners of all of them in one search, and reads
  // each table once, both TCP families at once). So every read of a table
  // within a bracket may describe the same moment. Brackets nest; nothing
  // is kept once the outermost one ends. Windows has nothing to share and
  // keeps them empty.
  virtual void begin_table_query() {}
  virtual void end_table_query() {}
  // The same for a query about one process, which reads only the rows that
  // process owns: inside it, the owner tables may leave out the rows of
  // other owners (the Linux stand-in then need not find every socket's
  // owner). Only the outermost bracket's process counts.
  virtual void begin_process_table_query(std::uint32_t /*pid*/) { begin_table_query(); }

  // Extended statistics of one TCP connection, named by its row. Both
  // return NO_ERROR or an error code.
  virtual win::ULONG SetPerTcpConnectionEStats(const win::MIB_TCPROW* row,
                                               win::TCP_ESTATS_TYPE type, win::UCHAR* rw,
                                               win::ULONG rw_version, win::ULONG rw_size,
                                               win::ULONG offset) = 0;
  virtual win::ULONG GetPerTcpConnectionEStats(const win::MIB_TCPROW* row,
                                               win::TCP_ESTATS_TYPE type, win::UCHAR* rw,
                                               win::ULONG rw_version, win::ULONG rw_size,
                                               win::UCHAR* ros, win::ULONG ros_version,
                                               win::ULONG ros_size, win::UCHAR* rod,
                                               win::ULONG rod_version, win::ULONG rod_size) = 0;
};

// Brackets the table reads of one core query for as long as it lives.
class TableQueryScope {
 public:
  explicit TableQueryScope(IpHelper& api) : api_(api) { api_.begin_table_query(); }
  // A query about the process with this pid.
  TableQueryScope(IpHelper& api, std::uint32_t pid) : api_(api) {
    api_.begin_process_table_query(pid);
  }
  ~TableQueryScope() { api_.end_table_query(); }
  TableQueryScope(const TableQueryScope&) = delete;
  TableQueryScope& operator=(const TableQueryScope&) = delete;

 private:
  IpHelper& api_;
};

}  // namespace hostlens::platform
