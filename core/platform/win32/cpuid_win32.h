// The CPUID instruction, through the compiler's __cpuidex.
#pragma once

#include "platform/cpuid.h"

namespace hostlens::platform::win32_host {

class Win32Cpuid final : public Cpuid {
 public:
  CpuidRegisters cpuidex(std::uint32_t leaf, std::uint32_t subleaf) override;
};

}  // namespace hostlens::platform::win32_host
