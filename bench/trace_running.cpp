// Keeps the kernel network trace running for bench/network_trace.py: starts
// it as the module's first traffic query does, then answers each pid read
// from standard input with that process's totals ("<sent> <received>"),
// until standard input ends. The trace's "[ETW] " lines go to standard
// error as usual.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "src/network_trace.h"
#include "src/traffic.h"

int main() {
  hostlens::start_network_trace();
  std::uint32_t pid = 0;
  while (std::cin >> pid) {
    const auto totals =
        hostlens::process_traffic_map().find(pid).value_or(hostlens::TrafficTotals{});
    std::cout << totals.bytes_sent << ' ' << totals.bytes_received << std::endl;
  }
  return 0;
}
