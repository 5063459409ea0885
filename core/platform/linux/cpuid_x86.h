// The real CPUID instruction. On a processor that has none, every leaf reads
// as zeros: no brand-string leaves and an empty vendor identification.
#pragma once

#include "platform/cpuid.h"

namespace hostlens::platform::linux_host {

class X86Cpuid final : public Cpuid {
 public:
  CpuidRegisters cpuidex(std::uint32_t leaf, std::uint32_t subleaf) override;
};

}  // namespace hostlens::platform::linux_host
