#include "src/traffic.h"

#include <algorithm>
#include <string>

#include "hostlens/per_process.h"

namespace hostlens {
namespace {

// Bit n is set for each accepted opcode n: 10, 11, 26 and 27.
constexpr std::uint32_t kAcceptedOpcodes = 0x0C000C00;
constexpr std::uint8_t kHighestAcceptedOpcode = 27;

bool is_transfer(std::uint8_t opcode) {
  return opcode <= kHighestAcceptedOpcode && ((kAcceptedOpcodes >> opcode) & 1u) != 0;
}

// Send opcodes are 10 and 26; the receive opcodes are one above them.
TrafficDirection direction_of(std::uint8_t opcode) {
  return (opcode | 0x10) == kTcpSendIpv6 ? TrafficDirection::Sent : TrafficDirection::Received;
}

bool is_logged(std::uint64_t number) {
  return number < 20 || number % 1000 == 0;
}

std::string event_line(std::uint64_t number, std::uint32_t pid, std::uint8_t opcode,
                       std::uint32_t size) {
  return "[ETW] NET event #" + std::to_string(number) + ": pid=" + std::to_string(pid) +
         " opcode=" + std::to_string(opcode) + " size=" + std::to_string(size);
}

ProcessTrafficMap* make_traffic_map() {
  return new ProcessTrafficMap();
}

NetEventCounter* make_event_counter() {
  return new NetEventCounter();
}

}  // namespace

void ProcessTrafficMap::add(std::uint32_t pid, TrafficDirection direction, std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  TrafficTotals& totals = totals_[pid];
  if (direction == TrafficDirection::Sent) {
    totals.bytes_sent += bytes;
  } else {
    totals.bytes_received += bytes;
  }
}

std::optional<TrafficTotals> ProcessTrafficMap::find(std::uint32_t pid) const {
  const std::lock_guard lock(mutex_);
  const auto entry = totals_.find(pid);
  if (entry == totals_.end()) return std::nullopt;
  return entry->second;
}

std::vector<std::pair<std::uint32_t, TrafficTotals>> ProcessTrafficMap::all() const {
  std::vector<std::pair<std::uint32_t, TrafficTotals>> entries;
  {
    const std::lock_guard lock(mutex_);
    entries.assign(totals_.begin(), totals_.end());
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

// Never destroyed: the trace thread may still count while the process exits.
// A forked child starts from zero, with the trace it starts itself.
ProcessTrafficMap& process_traffic_map() {
  return per_process<make_traffic_map>();
}

NetEventCounter& net_event_counter() {
  return per_process<make_event_counter>();
}

void on_network_event(const NetworkEvent& event, ProcessTrafficMap& map, NetEventCounter& counter,
                      DiagnosticSink& sink) {
  const std::uint8_t opcode = event.opcode();
  if (!is_transfer(opcode)) return;
  const auto size = event.property_u32("size");
  if (!size) return;
  const std::uint32_t pid = event.property_u32("PID").value_or(0);
  if (pid == 0) return;

  const std::uint64_t number = counter.next();
  if (is_logged(number)) sink.write_line(event_line(number, pid, opcode, *size));
  map.add(pid, direction_of(opcode), *size);
}

void on_network_event(const NetworkEvent& event) {
  on_network_event(event, process_traffic_map(), net_event_counter(), standard_error_sink());
}

}  // namespace hostlens
