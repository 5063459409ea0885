// The host's CPUID instruction, declared once for every host: linux/ runs
// the instruction itself, win32/ calls the compiler's __cpuidex. On a
// processor that has none, every leaf reads as zeros: no brand-string
// leaves and an empty vendor identification.
#pragma once

#include "platform/cpuid.h"

namespace hostlens::platform {

class HostCpuid final : public Cpuid {
 public:
  CpuidRegisters cpuidex(std::uint32_t leaf, std::uint32_t subleaf) override;
};

}  // namespace hostlens::platform
