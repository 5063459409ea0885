#include "platform/host.h"

#include "platform/linux/cpuid_x86.h"
#include "platform/linux/event_tracing_linux.h"
#include "platform/linux/iphlpapi_linux.h"
#include "platform/linux/kernel32_linux.h"
#include "platform/linux/pdh_linux.h"
#include "platform/per_process.h"

namespace hostlens::platform {

Kernel32& host_kernel32() {
  static auto* instance = new linux_host::LinuxKernel32;
  return *instance;
}

IpHelper& host_iphlpapi() {
  static auto* instance = new linux_host::LinuxIpHelper;
  return *instance;
}

Pdh& host_pdh() {
  static auto* instance = new linux_host::LinuxPdh;
  return *instance;
}

Cpuid& host_cpuid() {
  static auto* instance = new linux_host::X86Cpuid;
  return *instance;
}

PathStyle host_path_style() {
  return PathStyle::Posix;
}

namespace {

linux_host::LinuxEventTracing* make_event_tracing() {
  return new linux_host::LinuxEventTracing();
}

}  // namespace

// Its sessions belong to the process that started them: a forked child
// starts from none.
EventTracing& host_event_tracing() {
  return per_process<make_event_tracing>();
}

}  // namespace hostlens::platform
