// What every host implementation of the seam provides: the operations of
// each library, the syntax of its paths, the native standard error stream,
// thread names, and the resets a forked child runs (`after_fork_in_child`,
// declared with per_process in hostlens/per_process.h). Core
// functions take the interface they need; the overloads without one use the
// host's. linux/ and win32/ each define everything declared here.
#pragma once

#include <string_view>

#include "hostlens/per_process.h"
#include "platform/cpuid.h"
#include "platform/event_tracing.h"
#include "platform/iphlpapi.h"
#include "platform/kernel32.h"
#include "platform/path_style.h"
#include "platform/pdh.h"

namespace hostlens::platform {

// The host implementation of each library. Each one is created on first use
// and never destroyed: detached threads may still call it while the process
// exits. Event tracing's sessions belong to the process that started them:
// a forked child gets an implementation of its own, with none.
Kernel32& host_kernel32();
IpHelper& host_iphlpapi();
Pdh& host_pdh();
Cpuid& host_cpuid();
EventTracing& host_event_tracing();

// The syntax of the paths the host's operations take and give back.
PathStyle host_path_style();

// Writes all of the bytes to the process's native standard error stream,
// unbuffered, waiting as long as the stream makes it; gives up silently when
// the stream is missing or closed, or was missing when the process started
// using this library. Callers serialise their writes.
void write_standard_error(std::string_view bytes);

// Names the calling thread as the system's tools show it. Names longer than
// the system allows are cut short; failures are ignored.
void set_current_thread_name(const char* name);

}  // namespace hostlens::platform
