// The IP Helper operations of the seam, each one forwarded to iphlpapi.
#pragma once

#include "platform/iphlpapi.h"

namespace hostlens::platform::win32_host {

class Win32IpHelper final : public IpHelper {
 public:
  win::DWORD GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order,
                                 win::ULONG address_family, win::TCP_TABLE_CLASS table_class,
                                 win::ULONG reserved) override;
  win::DWORD GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order,
                                 win::ULONG address_family, win::UDP_TABLE_CLASS table_class,
                                 win::ULONG reserved) override;
  win::ULONG GetTcp6Table(win::MIB_TCP6TABLE* table, win::ULONG* size, win::BOOL order) override;
  win::ULONG SetPerTcpConnectionEStats(const win::MIB_TCPROW* row, win::TCP_ESTATS_TYPE type,
                                       win::UCHAR* rw, win::ULONG rw_version, win::ULONG rw_size,
                                       win::ULONG offset) override;
  win::ULONG GetPerTcpConnectionEStats(const win::MIB_TCPROW* row, win::TCP_ESTATS_TYPE type,
                                       win::UCHAR* rw, win::ULONG rw_version, win::ULONG rw_size,
                                       win::UCHAR* ros, win::ULONG ros_version, win::ULONG ros_size,
                                       win::UCHAR* rod, win::ULONG rod_version,
                                       win::ULONG rod_size) override;
};

}  // namespace hostlens::platform::win32_host
