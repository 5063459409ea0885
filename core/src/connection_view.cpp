#include "src/socket.h"

namespace hostlens {
namespace {

// What a connection without a remote address shows.
constexpr SocketAddress kNoRemote = SocketAddressV4{{127, 0, 0, 1}, 0};

}  // namespace

ConnectionView connection_view(const SocketConnection& connection) {
  return ConnectionView{
      protocol_name(connection.protocol),
      format_socket_address(connection.local_addr),
      format_socket_address(connection.remote_addr.value_or(kNoRemote)),
      tcp_state_name(connection.state),
      connection.pid.value_or(0),
      connection.inode,
  };
}

}  // namespace hostlens
