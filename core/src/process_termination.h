// Ending one process through a given kernel32.
#pragma once

#include "hostlens/process_termination.h"
#include "platform/kernel32.h"

namespace hostlens {

Status terminate_process(platform::Kernel32& api, std::uint32_t pid);

}  // namespace hostlens
