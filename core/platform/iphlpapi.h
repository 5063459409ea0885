// The iphlpapi (IP Helper) operations the core calls. Each member keeps the
// Windows contract: the same arguments, buffers, table layouts and returned
// error codes. The host implementation lives in linux/ or win32/; tests
// derive fakes from this interface.
#pragma once

#include "platform/win_iphlpapi_types.h"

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
};

}  // namespace hostlens::platform
