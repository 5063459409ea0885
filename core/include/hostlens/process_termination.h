// Ending one process.
#pragma once

#include <cstdint>

#include "hostlens/result.h"

namespace hostlens {

// Starts the termination of the process with exit code 1 and returns
// without waiting for it to end.
Status terminate_process(std::uint32_t pid);

}  // namespace hostlens
