// The host's IP Helper operations, declared once for every host: linux/
// defines them as the stand-in that makes one sock_diag dump per table and
// family, with the owning pids from one search per table, or per bracketed
// query (linux/socket_owner_search.h); win32/ forwards each one to
// iphlpapi.
#pragma once

#include <cstdint>

#include "platform/iphlpapi.h"

namespace hostlens::platform {

// How the host finds the owners of the sockets in its tables. Where the
// fastest way needs privileges, the other needs none and gives the same
// owners; tests run both. Windows has one way and takes it either way.
enum class OwnerSearch : std::uint8_t {
  Fastest,   // the Linux stand-in's BPF iterator when it serves, else its /proc pass
  ProcPass,  // always the pass over /proc
};

class HostIpHelper : public IpHelper {
 public:
  explicit HostIpHelper(OwnerSearch owner_search = OwnerSearch::Fastest);

  win::DWORD GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order,
                                 win::ULONG address_family, win::TCP_TABLE_CLASS table_class,
                                 win::ULONG reserved) override;
  win::DWORD GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order,
                                 win::ULONG address_family, win::UDP_TABLE_CLASS table_class,
                                 win::ULONG reserved) override;
  win::ULONG GetTcp6Table(win::MIB_TCP6TABLE* table, win::ULONG* size, win::BOOL order) override;
  // The Linux stand-in shares one owner search and one dump per table
  // within a bracket; Windows has nothing to share.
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

}  // namespace hostlens::platform
