// The socket tracker's poll: the socket records of one process.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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
