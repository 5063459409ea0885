// The x86 CPUID instruction, behind an interface so that the logic that
// reads its registers can be fed register values by a test.
#pragma once

#include <cstdint>

namespace hostlens::platform {

struct CpuidRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

class Cpuid {
 public:
  virtual ~Cpuid() = default;

  // The registers CPUID leaves for a leaf and sub-leaf (EAX and ECX in).
  virtual CpuidRegisters cpuidex(std::uint32_t leaf, std::uint32_t subleaf) = 0;
};

}  // namespace hostlens::platform
