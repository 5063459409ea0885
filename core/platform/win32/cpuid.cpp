#include "platform/host/cpuid.h"

#include <array>

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {

CpuidRegisters HostCpuid::cpuidex(std::uint32_t leaf, std::uint32_t subleaf) {
  std::array<int, 4> registers{};
  __cpuidex(registers.data(), static_cast<int>(leaf), static_cast<int>(subleaf));
  return {static_cast<std::uint32_t>(registers[0]), static_cast<std::uint32_t>(registers[1]),
          static_cast<std::uint32_t>(registers[2]), static_cast<std::uint32_t>(registers[3])};
}

}  // namespace hostlens::platform
