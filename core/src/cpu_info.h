// The processor identification through a given kernel32 and CPUID, and the
// steps it is made of.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hostlens/cpu_info.h"
#include "platform/cpuid.h"
#include "platform/kernel32.h"

namespace hostlens {

Result<CpuInfo> read_cpu_info(platform::Kernel32& api, platform::Cpuid& cpuid);

struct CoreCounts {
  std::uint32_t physical = 0;
  std::uint32_t logical = 0;
};

// Processor-core records count once each, with the logical processors of
// their masks; records of every other relationship are passed over.
CoreCounts count_cores(std::span<const win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records);

// The trimmed brand string of CPUID leaves 0x80000002 to 0x80000004, or ""
// when the processor has no such leaves or the bytes are not UTF-8.
std::string read_model_name(platform::Cpuid& cpuid);

// The vendor name for the identification of CPUID leaf 0, or the trimmed
// identification itself, or "Unknown" when it is not UTF-8.
std::string read_vendor(platform::Cpuid& cpuid);

}  // namespace hostlens
