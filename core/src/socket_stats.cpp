#include "src/socket_stats.h"

#include "platform/host.h"
#include "src/network_trace.h"
#include "src/socket_table.h"

namespace hostlens {

Result<std::vector<SocketStats>> process_socket_stats(std::uint32_t pid, platform::IpHelper& api,
                                                      const ProcessTrafficMap& traffic) {
  const platform::TableQueryScope query(api, pid);
  const auto table = read_ip_table(api, IpTable::Tcp, win::kAfInet);
  if (!table.ok()) return table.error();
  std::vector<SocketStats> rows;
  for (const win::MIB_TCPROW_OWNER_PID& row :
       table_rows<win::MIB_TCPROW_OWNER_PID>(table.value())) {
    if (row.dwOwningPid != pid) continue;
    const SocketConnection connection = decode_row(row);
    SocketStats stats;
    stats.pid = pid;
    stats.local_addr = connection.local_addr;
    stats.remote_addr = connection.remote_addr;
    rows.push_back(stats);
  }
  if (!rows.empty()) {
    const TrafficTotals totals = traffic.find(pid).value_or(TrafficTotals{});
    rows.front().bytes_sent = totals.bytes_sent;
    rows.front().bytes_received = totals.bytes_received;
  }
  return rows;
}

Result<std::vector<SocketStats>> process_socket_stats(std::uint32_t pid) {
  start_network_trace();
  return process_socket_stats(pid, platform::host_iphlpapi(), process_traffic_map());
}

SocketStatsView socket_stats_view(const SocketStats& row) {
  return SocketStatsView{
      row.pid,
      row.fd,
      protocol_name(row.protocol),
      format_socket_address(row.local_addr),
      row.remote_addr ? format_socket_address(*row.remote_addr) : std::string(),
      row.bytes_sent,
      row.bytes_received,
  };
}

}  // namespace hostlens
