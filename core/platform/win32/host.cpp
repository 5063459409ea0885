#include "platform/host.h"

#include "platform/win32/cpuid_win32.h"
#include "platform/win32/event_tracing_win32.h"
#include "platform/win32/iphlpapi_win32.h"
#include "platform/win32/kernel32_win32.h"
#include "platform/win32/pdh_win32.h"

namespace hostlens::platform {

Kernel32& host_kernel32() {
  static auto* instance = new win32_host::Win32Kernel32;
  return *instance;
}

IpHelper& host_iphlpapi() {
  static auto* instance = new win32_host::Win32IpHelper;
  return *instance;
}

Pdh& host_pdh() {
  static auto* instance = new win32_host::Win32Pdh;
  return *instance;
}

Cpuid& host_cpuid() {
  static auto* instance = new win32_host::Win32Cpuid;
  return *instance;
}

EventTracing& host_event_tracing() {
  static auto* instance = new win32_host::Win32EventTracing;
  return *instance;
}

PathStyle host_path_style() {
  return PathStyle::Windows;
}

// Windows processes do not fork: there is never a child to reset.
void after_fork_in_child(void (* /*reset*/)()) {}

}  // namespace hostlens::platform
