// The host processor: core counts from the processor topology, brand string
// and vendor from CPUID.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hostlens/result.h"
#include "platform/cpuid.h"
#include "platform/kernel32.h"

namespace hostlens {

struct CpuInfo {
  std::uint32_t physical_cores = 0;
  std::uint32_t logical_cores = 0;
  std::string model_name;
  std::string vendor;
  std::uint64_t frequency_mhz = 0;  // not measured: always 0
};

// Never an error: what cannot be read is 0 or "".
Result<CpuInfo> read_cpu_info(platform::Kernel32& api, platform::Cpuid& cpuid);
Result<CpuInfo> read_cpu_info();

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
