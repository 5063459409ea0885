// The host processor: core counts from the processor topology, brand string
// and vendor from CPUID.
#pragma once

#include <cstdint>
#include <string>

#include "hostlens/result.h"

namespace hostlens {

struct CpuInfo {
  std::uint32_t physical_cores = 0;
  std::uint32_t logical_cores = 0;
  std::string model_name;
  std::string vendor;
  std::uint64_t frequency_mhz = 0;  // not measured: always 0
};

// Never an error: what cannot be read is 0 or "".
Result<CpuInfo> read_cpu_info();

}  // namespace hostlens
