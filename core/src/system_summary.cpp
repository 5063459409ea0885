#include "hostlens/system_summary.h"

#include "hostlens/performance_counters.h"
#include "platform/host.h"

namespace hostlens {

Result<SystemSummary> gather_system_summary(const SummarySources& sources,
                                            std::uint64_t duration_ms) {
  // The socket tables are read three times; their owners are looked for in
  // one pass whatever reads them.
  const platform::TableQueryScope socket_tables(sources.ip_helper);
  auto memory = read_memory_info(sources.kernel32);
  if (!memory.ok()) return memory.error();
  auto cpu = read_cpu_info(sources.kernel32, sources.cpuid);
  if (!cpu.ok()) return cpu.error();
  auto disks = list_disks(sources.kernel32);
  if (!disks.ok()) return disks.error();
  auto first_sockets = socket_state_summary(sources.ip_helper);
  if (!first_sockets.ok()) return first_sockets.error();
  auto connections = connections_by_state(sources.ip_helper);
  if (!connections.ok()) return connections.error();
  auto processes = list_processes(sources.kernel32);
  if (!processes.ok()) return processes.error();
  auto cpu_usage = sample_cpu_usage(sources.pdh, duration_ms);
  if (!cpu_usage.ok()) return cpu_usage.error();
  const auto last_sockets = socket_state_summary(sources.ip_helper);
  if (!last_sockets.ok()) return last_sockets.error();

  SocketStateSummary socket_summary = first_sockets.value();
  socket_summary.total = last_sockets.value().total;
  return SystemSummary{.memory = std::move(memory).value(),
                       .cpu = std::move(cpu).value(),
                       .disks = std::move(disks).value(),
                       .socket_summary = socket_summary,
                       .connections = flatten_connections(std::move(connections).value()),
                       .processes = std::move(processes).value(),
                       .cpu_usage = std::move(cpu_usage).value()};
}

Result<SystemSummary> gather_system_summary(std::uint64_t duration_ms) {
  return gather_system_summary(SummarySources{platform::host_kernel32(), platform::host_cpuid(),
                                              platform::host_pdh(), platform::host_iphlpapi()},
                               duration_ms);
}

}  // namespace hostlens
