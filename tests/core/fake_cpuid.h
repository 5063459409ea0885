// CPUID answering from a table of leaves; a leaf not in it reads as zeros.
#pragma once

#include <cstring>
#include <map>
#include <string_view>

#include "platform/cpuid.h"

namespace hostlens::testing {

class FakeCpuid : public platform::Cpuid {
 public:
  std::map<std::uint32_t, platform::CpuidRegisters> leaves;

  platform::CpuidRegisters cpuidex(std::uint32_t leaf, std::uint32_t) override {
    const auto found = leaves.find(leaf);
    return found == leaves.end() ? platform::CpuidRegisters{} : found->second;
  }

  // Leaf 0 with the 12 bytes of a vendor identification in EBX, EDX, ECX.
  void set_vendor(std::string_view identification) {
    std::uint32_t words[3] = {};
    std::memcpy(words, identification.data(), std::min<std::size_t>(identification.size(), 12));
    leaves[0] = {.eax = 0x10, .ebx = words[0], .ecx = words[2], .edx = words[1]};
  }

  // Leaves 0x80000002 to 0x80000004 with 48 brand-string bytes, and the
  // highest extended leaf.
  void set_brand(std::string_view bytes, std::uint32_t highest_extended_leaf = 0x80000008) {
    std::uint32_t words[12] = {};
    std::memcpy(words, bytes.data(), std::min<std::size_t>(bytes.size(), 48));
    leaves[0x80000000] = {.eax = highest_extended_leaf};
    for (std::uint32_t i = 0; i < 3; ++i) {
      leaves[0x80000002 + i] = {.eax = words[4 * i],
                                .ebx = words[4 * i + 1],
                                .ecx = words[4 * i + 2],
                                .edx = words[4 * i + 3]};
    }
  }
};

}  // namespace hostlens::testing
