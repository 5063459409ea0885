#include "platform/host/iphlpapi.h"

#include "platform/win32/sdk_cast.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {
namespace {

// The SDK declares the row parameter of the statistics calls without const,
// though neither call writes to it.
MIB_TCPROW* row_argument(const win::MIB_TCPROW* row) {
  return const_cast<MIB_TCPROW*>(as_sdk<MIB_TCPROW>(row));
}

}  // namespace

// Windows has one way to find owners, and nothing to share between the
// table reads of one query.
HostIpHelper::HostIpHelper(OwnerSearch owner_search) : owner_search_(owner_search) {}
void HostIpHelper::begin_table_query() {}
void HostIpHelper::begin_process_table_query(std::uint32_t /*pid*/) {}
void HostIpHelper::end_table_query() {}

win::DWORD HostIpHelper::GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order,
                                             win::ULONG address_family,
                                             win::TCP_TABLE_CLASS table_class,
                                             win::ULONG reserved) {
  return ::GetExtendedTcpTable(table, as_sdk<DWORD>(size), order, address_family,
                               static_cast<::TCP_TABLE_CLASS>(table_class), reserved);
}

win::DWORD HostIpHelper::GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order,
                                             win::ULONG address_family,
                                             win::UDP_TABLE_CLASS table_class,
                                             win::ULONG reserved) {
  return ::GetExtendedUdpTable(table, as_sdk<DWORD>(size), order, address_family,
                               static_cast<::UDP_TABLE_CLASS>(table_class), reserved);
}

win::ULONG HostIpHelper::GetTcp6Table(win::MIB_TCP6TABLE* table, win::ULONG* size,
                                      win::BOOL order) {
  return ::GetTcp6Table(as_sdk<::MIB_TCP6TABLE>(table), as_sdk<ULONG>(size), order);
}

win::ULONG HostIpHelper::SetPerTcpConnectionEStats(const win::MIB_TCPROW* row,
                                                   win::TCP_ESTATS_TYPE type, win::UCHAR* rw,
                                                   win::ULONG rw_version, win::ULONG rw_size,
                                                   win::ULONG offset) {
  return ::SetPerTcpConnectionEStats(row_argument(row), static_cast<::TCP_ESTATS_TYPE>(type), rw,
                                     rw_version, rw_size, offset);
}

win::ULONG HostIpHelper::GetPerTcpConnectionEStats(const win::MIB_TCPROW* row,
                                                   win::TCP_ESTATS_TYPE type, win::UCHAR* rw,
                                                   win::ULONG rw_version, win::ULONG rw_size,
                                                   win::UCHAR* ros, win::ULONG ros_version,
                                                   win::ULONG ros_size, win::UCHAR* rod,
                                                   win::ULONG rod_version, win::ULONG rod_size) {
  return ::GetPerTcpConnectionEStats(row_argument(row), static_cast<::TCP_ESTATS_TYPE>(type), rw,
                                     rw_version, rw_size, ros, ros_version, ros_size, rod,
                                     rod_version, rod_size);
}

}  // namespace hostlens::platform
