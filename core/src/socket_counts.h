// Socket counts on a given IP Helper.
#pragma once

#include "hostlens/host_tools.h"
#include "platform/iphlpapi.h"

namespace hostlens {

Result<std::vector<SocketCount>> count_sockets(platform::IpHelper& api);

}  // namespace hostlens
