// Process samples on a given kernel32.
#pragma once

#include "hostlens/host_tools.h"
#include "platform/kernel32.h"

namespace hostlens {

Result<std::vector<ProcessSample>> sample_processes(platform::Kernel32& api);

}  // namespace hostlens
