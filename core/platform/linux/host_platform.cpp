#include "platform/linux/iphlpapi_linux.h"
#include "platform/linux/kernel32_linux.h"
#include "platform/platform.h"

namespace hostlens::platform {

Kernel32& host_kernel32() {
  static linux_host::LinuxKernel32 instance;
  return instance;
}

IpHelper& host_iphlpapi() {
  static linux_host::LinuxIpHelper instance;
  return instance;
}

}  // namespace hostlens::platform
