#include "src/memory.h"

#include "platform/host.h"
#include "src/windows_error.h"

namespace hostlens {

Result<MemoryInfo> read_memory_info(platform::Kernel32& api) {
  win::MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (api.GlobalMemoryStatusEx(&status) == win::FALSE) {
    return Error::windows_api("GlobalMemoryStatusEx failed: " +
                              windows_error_text(api, win32_error_code(api)));
  }
  // The system reads both figures at one moment, so available never exceeds
  // total.
  return MemoryInfo{.total = status.ullTotalPhys,
                    .available = status.ullAvailPhys,
                    .used = status.ullTotalPhys - status.ullAvailPhys,
                    .free = status.ullAvailPhys,
                    .usage_percent = static_cast<double>(status.dwMemoryLoad)};
}

Result<MemoryInfo> read_memory_info() {
  return read_memory_info(platform::host_kernel32());
}

}  // namespace hostlens
