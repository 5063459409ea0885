// The seam between the core logic and the operating system. Core functions
// take the interface they need; the overloads without one use the host's.
#pragma once

#include "platform/cpuid.h"
#include "platform/event_tracing.h"
#include "platform/iphlpapi.h"
#include "platform/kernel32.h"
#include "platform/pdh.h"

namespace hostlens::platform {

// The host implementation of each library, alive for the whole process.
Kernel32& host_kernel32();
IpHelper& host_iphlpapi();
Pdh& host_pdh();
Cpuid& host_cpuid();
EventTracing& host_event_tracing();

}  // namespace hostlens::platform
