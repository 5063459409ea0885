// Physical memory.
#pragma once

#include <cstdint>

#include "hostlens/result.h"

namespace hostlens {

struct MemoryInfo {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::uint64_t used = 0;    // total - available
  std::uint64_t free = 0;    // the same figure as available
  double usage_percent = 0;  // the system's memory load: a whole number
};

// WindowsApi "GlobalMemoryStatusEx failed: ..." when the system cannot say.
Result<MemoryInfo> read_memory_info();

}  // namespace hostlens
