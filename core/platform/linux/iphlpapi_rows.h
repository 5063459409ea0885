// The IP Helper socket-table layouts filled from sock_diag sockets: the
// rows with their owning process and without, and the tables they make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/readers/sock_diag.h"
#include "platform/linux/readers/socket_owners.h"
#include "platform/win/iphlpapi_types.h"

namespace hostlens::platform::linux_host {

// Linux TCP states, as the kernel numbers them.
enum LinuxTcpState : std::uint8_t {
  kEstablished = 1,
  kSynSent,
  kSynRecv,
  kFinWait1,
  kFinWait2,
  kTimeWait,
  kClose,
  kCloseWait,
  kLastAck,
  kListen,
  kClosing,
  kNewSynRecv,
};

// The MIB state number of a Linux TCP state; 0 for a state Windows does
// not number.
win::DWORD mib_state(std::uint8_t linux_state);

// dwNumEntries, then one row per socket: the owner-pid rows of the protocol
// and family, each with its socket's owner from the pass, or the rows
// without owners when no pass is given. Nullopt when the table cannot be
// described by a 32-bit size.
std::optional<std::vector<std::byte>> encode_table(bool tcp, bool ipv6,
                                                   const std::vector<InetSocket>& sockets,
                                                   const SocketOwners* owners);

}  // namespace hostlens::platform::linux_host
