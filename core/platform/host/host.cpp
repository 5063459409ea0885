// The host's implementation of each library, for every host: the build
// compiles the definitions of linux/ or of win32/ behind the one
// declaration of each class in host/.
#include "platform/host.h"

#include "hostlens/per_process.h"
#include "platform/host/cpuid.h"
#include "platform/host/event_tracing.h"
#include "platform/host/iphlpapi.h"
#include "platform/host/kernel32.h"
#include "platform/host/pdh.h"

namespace hostlens::platform {

Kernel32& host_kernel32() {
  static auto* instance = new HostKernel32;
  return *instance;
}

IpHelper& host_iphlpapi() {
  static auto* instance = new HostIpHelper;
  return *instance;
}

Pdh& host_pdh() {
  static auto* instance = new HostPdh;
  return *instance;
}

Cpuid& host_cpuid() {
  static auto* instance = new HostCpuid;
  return *instance;
}

namespace {

HostEventTracing* make_event_tracing() {
  return new HostEventTracing();
}

}  // namespace

// Its sessions belong to the process that started them: a forked child
// starts from none.
EventTracing& host_event_tracing() {
  return per_process<make_event_tracing>();
}

PathStyle host_path_style() {
#ifdef _WIN32
  return PathStyle::Windows;
#else
  return PathStyle::Posix;
#endif
}

}  // namespace hostlens::platform
