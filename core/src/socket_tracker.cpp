#include "hostlens/socket_tracker.h"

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

}  // namespace hostlens
