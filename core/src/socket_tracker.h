// The socket tracker's poll: the socket records of one process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "hostlens/socket.h"
#include "hostlens/socket_tracker.h"
#include "src/tracker_loop.h"

namespace hostlens {

// The records owned by pid, group after group, each group in list order.
std::vector<SocketConnectionEvent> socket_events_of(std::uint32_t pid,
                                                    const ConnectionsByState& groups);

// The tables read for a question about one process (connections_of_process).
using ConnectionReader = std::function<Result<ConnectionsByState>(std::uint32_t pid)>;

// The socket tracker's poll step and filter: the records of the watched
// process found now, of which only those not passed on before are new. A
// poll whose table read fails yields nothing.
class SocketTracking {
 public:
  SocketTracking();  // the host's tables
  explicit SocketTracking(ConnectionReader read);

  std::optional<std::vector<SocketConnectionEvent>> poll(std::uint32_t pid) const;
  bool is_new(const SocketConnectionEvent& event);

 private:
  ConnectionReader read_;
  KnownSet<SocketConnectionEvent> known_;
};

}  // namespace hostlens
