#include "platform/host/cpuid.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace hostlens::platform {

CpuidRegisters HostCpuid::cpuidex(std::uint32_t leaf, std::uint32_t subleaf) {
  CpuidRegisters registers;
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(leaf, subleaf, registers.eax, registers.ebx, registers.ecx, registers.edx);
#else
  (void)leaf;
  (void)subleaf;
#endif
  return registers;
}

}  // namespace hostlens::platform
