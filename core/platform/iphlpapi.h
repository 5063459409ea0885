// The iphlpapi (IP Helper) operations the core calls. Each member keeps the
// Windows contract: the same arguments, buffers, table layouts and returned
// error codes. The host implementation lives in linux/ or win32/; tests
// derive fakes from this interface.
#pragma once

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

}  // namespace hostlens::platform
