// The socket statistics from a given IP Helper and traffic map.
#pragma once

#include <cstdint>
#include <vector>

#include "hostlens/socket_stats.h"
#include "platform/iphlpapi.h"
#include "src/traffic.h"

namespace hostlens {

// A table that cannot be read gives no rows, unless the process ran out of
// descriptors or memory (an Error then), and the map is read only when
// there is a row.
Result<std::vector<SocketStats>> process_socket_stats(std::uint32_t pid, platform::IpHelper& api,
                                                      const ProcessTrafficMap& traffic);

}  // namespace hostlens
