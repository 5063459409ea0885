#include "src/socket_tracker.h"

#include <utility>

namespace hostlens {

std::vector<SocketConnectionEvent> socket_events_of(std::uint32_t pid,
                                                    const ConnectionsByState& groups) {
  std::vector<SocketConnectionEvent> events;
  for (const auto& [state, connections] : groups) {
    for (const SocketConnection& connection : connections) {
      if (connection.pid != pid) continue;
      events.push_back(SocketConnectionEvent{connection.protocol, connection.local_addr,
                                             connection.remote_addr, connection.state, pid,
                                             connection.inode});
    }
  }
  return events;
}

SocketTracking::SocketTracking()
    : SocketTracking([](std::uint32_t pid) { return connections_of_process(pid); }) {}

SocketTracking::SocketTracking(ConnectionReader read) : read_(std::move(read)) {}

std::optional<std::vector<SocketConnectionEvent>> SocketTracking::poll(std::uint32_t pid) const {
  const auto groups = read_(pid);
  if (!groups.ok()) return std::nullopt;
  return socket_events_of(pid, groups.value());
}

bool SocketTracking::is_new(const SocketConnectionEvent& event) {
  return known_.insert_if_new(event);
}

ConnectionView event_view(const SocketConnectionEvent& event) {
  return ConnectionView{
      protocol_name(event.protocol),
      format_socket_address(event.local_addr),
      event.remote_addr ? format_socket_address(*event.remote_addr) : std::string(),
      tcp_state_name(event.state),
      event.pid,
      event.inode};
}

void track_sockets(TrackerState& state, const DeliverItem<SocketConnectionEvent>& deliver) {
  SocketTracking tracking;
  run_tracker(state, tracking, deliver, sleep_between_polls);
}

}  // namespace hostlens
