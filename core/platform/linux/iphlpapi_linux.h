// The stand-in for the IP Helper socket tables: one sock_diag dump per
// table and family, with the owning pids from one search per table, or per
// bracketed query (socket_owner_search.h).
#pragma once

#include "platform/iphlpapi.h"
#include "platform/linux/socket_owner_search.h"

namespace hostlens::platform::linux_host {

class LinuxIpHelper : public IpHelper {
 public:
  explicit LinuxIpHelper(OwnerSearch owner_search = OwnerSearch::Fastest);

  win::DWORD GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order,
                                 win::ULONG address_family, win::TCP_TABLE_CLASS table_class,
                                 win::ULONG reserved) override;
  win::DWORD GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order,
                                 win::ULONG address_family, win::UDP_TABLE_CLASS table_class,
                                 win::ULONG reserved) override;
  win::ULONG GetTcp6Table(win::MIB_TCP6TABLE* table, win::ULONG* size, win::BOOL order) override;
  void begin_table_query() override;
  void begin_process_table_query(std::uint32_t pid) override;
  void end_table_query() override;
  win::ULONG SetPerTcpConnectionEStats(const win::MIB_TCPROW* row, win::TCP_ESTATS_TYPE type,
                                       win::UCHAR* rw, win::ULONG rw_version, win::ULONG rw_size,
                                       win::ULONG offset) override;
  win::ULONG GetPerTcpConnectionEStats(const win::MIB_TCPROW* row, win::TCP_ESTATS_TYPE type,
                                       win::UCHAR* rw, win::ULONG rw_version, win::ULONG rw_size,
                                       win::UCHAR* ros, win::ULONG ros_version, win::ULONG ros_size,
                                       win::UCHAR* rod, win::ULONG rod_version,
                                       win::ULONG rod_size) override;

 private:
  OwnerSearch owner_search_;
};

}  // namespace hostlens::platform::linux_host
