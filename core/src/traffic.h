// Per-process TCP byte totals, fed by the kernel network trace.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/diagnostics.h"
#include "src/network_event.h"

namespace hostlens {

struct TrafficTotals {
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;

  friend bool operator==(const TrafficTotals&, const TrafficTotals&) = default;
};

enum class TrafficDirection : std::uint8_t { Sent, Received };

// Totals by process id. Entries are only added and increased, never removed:
// totals belong to a process id, so a process that reuses an id continues
// its predecessor's totals. Each operation takes the lock once.
class ProcessTrafficMap {
 public:
  void add(std::uint32_t pid, TrafficDirection direction, std::uint64_t bytes);
  std::optional<TrafficTotals> find(std::uint32_t pid) const;
  // Every entry, by pid, read under one hold of the lock.
  std::vector<std::pair<std::uint32_t, TrafficTotals>> all() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, TrafficTotals> totals_;
};

// Numbers the events the handler accepts; only throttles its lines.
class NetEventCounter {
 public:
  // The count before this event.
  std::uint64_t next() { return count_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> count_{0};
};

// The process-wide map and counter, created on first use.
ProcessTrafficMap& process_traffic_map();
NetEventCounter& net_event_counter();

// Adds the size of a TCP send or receive event to the totals of its process
// and writes a line for the accepted events numbered 0 to 19 and every
// 1000th after. Events of other opcodes, without a readable "size", or of
// process 0 are ignored.
void on_network_event(const NetworkEvent& event, ProcessTrafficMap& map, NetEventCounter& counter,
                      DiagnosticSink& sink);
void on_network_event(const NetworkEvent& event);

}  // namespace hostlens
