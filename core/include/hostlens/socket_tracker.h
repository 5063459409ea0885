// The socket tracker: every new socket record of one process, as it
// appears.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "hostlens/socket.h"
#include "hostlens/tracker.h"

namespace hostlens {

// One socket record of the watched process. Two events are the same record
// when all six fields are equal, so a connection in a new state is a new
// record.
struct SocketConnectionEvent {
  SocketProtocol protocol = SocketProtocol::Tcp;
  SocketAddress local_addr;
  std::optional<SocketAddress> remote_addr;
  TcpState state = TcpState::Unknown;
  std::uint32_t pid = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const SocketConnectionEvent&) const = default;
};

// What PySocketConnectionEvent shows of a record: a ConnectionView whose
// missing remote address is the empty text.
ConnectionView event_view(const SocketConnectionEvent& event);

// Runs the socket tracker of state.pid() on the calling thread until the
// state is stopped or a delivery ends it: every poll reads the tables for a
// question about that process (connections_of_process) and delivers each
// of its records not delivered before. A poll whose tables cannot be read
// delivers nothing.
void track_sockets(TrackerState& state, const DeliverItem<SocketConnectionEvent>& deliver);

}  // namespace hostlens
