// Physical memory through a given kernel32.
#pragma once

#include "hostlens/memory.h"
#include "platform/kernel32.h"

namespace hostlens {

Result<MemoryInfo> read_memory_info(platform::Kernel32& api);

}  // namespace hostlens
