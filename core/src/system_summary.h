// The gathering of the snapshot through given platform libraries.
#pragma once

#include <cstdint>

#include "hostlens/system_summary.h"
#include "platform/cpuid.h"
#include "platform/iphlpapi.h"
#include "platform/kernel32.h"
#include "platform/path_style.h"
#include "platform/pdh.h"

namespace hostlens {

// The platform libraries the gathering reads through.
struct SummarySources {
  platform::Kernel32& kernel32;
  platform::Cpuid& cpuid;
  platform::Pdh& pdh;
  platform::IpHelper& ip_helper;
  platform::PathStyle path_style;
};

Result<SystemSummary> gather_system_summary(const SummarySources& sources,
                                            std::uint64_t duration_ms);

}  // namespace hostlens
