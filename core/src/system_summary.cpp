#include "src/system_summary.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/host.h"
#include "src/cpu_info.h"
#include "src/disk.h"
#include "src/memory.h"
#include "src/performance_counters.h"
#include "src/process.h"
#include "src/socket.h"

namespace hostlens {
namespace {

std::vector<ConnectionView> connection_views(ConnectionsByState groups) {
  const std::vector<SocketConnection> connections = flatten_connections(std::move(groups));
  std::vector<ConnectionView> views;
  views.reserve(connections.size());
  std::transform(connections.begin(), connections.end(), std::back_inserter(views),
                 connection_view);
  return views;
}

template <class Matches>
const ConnectionView* first_connection(const std::vector<ConnectionView>& connections,
                                       Matches matches) {
  const auto found = std::find_if(connections.begin(), connections.end(), matches);
  return found == connections.end() ? nullptr : &*found;
}

}  // namespace

Result<SystemSummary> gather_system_summary(const SummarySources& sources,
                                            std::uint64_t duration_ms) {
  auto memory = read_memory_info(sources.kernel32);
  if (!memory.ok()) return memory.error();
  auto cpu = read_cpu_info(sources.kernel32, sources.cpuid);
  if (!cpu.ok()) return cpu.error();
  auto disks = list_disks(sources.kernel32);
  if (!disks.ok()) return disks.error();
  // The first counts and the connections are one reading of the tables,
  // with one pass over their owners; the last count is a reading of its
  // own, taken after the sampling pause.
  std::optional<platform::TableQueryScope> first_reading(std::in_place, sources.ip_helper);
  auto first_sockets = socket_state_summary(sources.ip_helper);
  if (!first_sockets.ok()) return first_sockets.error();
  auto connections = connections_by_state(sources.ip_helper);
  if (!connections.ok()) return connections.error();
  first_reading.reset();
  auto processes = list_processes(sources.kernel32, sources.path_style);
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
                       .connections = connection_views(std::move(connections).value()),
                       .processes = std::move(processes).value(),
                       .cpu_usage = std::move(cpu_usage).value()};
}

Result<SystemSummary> gather_system_summary(std::uint64_t duration_ms) {
  return gather_system_summary(
      SummarySources{platform::host_kernel32(), platform::host_cpuid(), platform::host_pdh(),
                     platform::host_iphlpapi(), platform::host_path_style()},
      duration_ms);
}

const ProcessInfo* SystemSummary::process_by_pid(std::uint32_t pid) const {
  return find_process(processes, pid);
}

const ConnectionView* SystemSummary::connection_by_pid(std::uint32_t pid) const {
  return first_connection(connections, [&](const ConnectionView& c) { return c.pid == pid; });
}

const ConnectionView* SystemSummary::connection_by_inode(std::uint64_t inode) const {
  return first_connection(connections, [&](const ConnectionView& c) { return c.inode == inode; });
}

const ConnectionView* SystemSummary::connection_by_local_addr(std::string_view text) const {
  return first_connection(connections,
                          [&](const ConnectionView& c) { return c.local_addr == text; });
}

const ConnectionView* SystemSummary::connection_by_remote_addr(std::string_view text) const {
  return first_connection(connections,
                          [&](const ConnectionView& c) { return c.remote_addr == text; });
}

std::vector<ConnectionView> SystemSummary::connections_in_state(std::string_view text) const {
  std::vector<ConnectionView> found;
  std::copy_if(connections.begin(), connections.end(), std::back_inserter(found),
               [&](const ConnectionView& c) { return c.state == text; });
  return found;
}

}  // namespace hostlens
