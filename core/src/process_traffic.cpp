// The kernel network trace's totals of every process at once.
#include "hostlens/host_tools.h"
#include "src/network_trace.h"
#include "src/traffic.h"

namespace hostlens {

std::vector<ProcessTraffic> traffic_by_process() {
  start_network_trace();
  std::vector<ProcessTraffic> traffic;
  for (const auto& [pid, totals] : process_traffic_map().all()) {
    traffic.push_back(
        {.pid = pid, .bytes_sent = totals.bytes_sent, .bytes_received = totals.bytes_received});
  }
  return traffic;
}

}  // namespace hostlens
