// What the core relies on of CPUID: the vendor leaf and the brand-string
// leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "implementations.h"

namespace hostlens::contract {
namespace {

bool printable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

template <class Api>
class CpuidLeaves : public ::testing::Test {
 protected:
  Api cpuid_;
};
TYPED_TEST_SUITE(CpuidLeaves, CpuidImplementations);

TYPED_TEST(CpuidLeaves, VendorAndBrandAreText) {
  auto& cpuid = this->cpuid_;
  const platform::CpuidRegisters vendor_leaf = cpuid.cpuidex(0, 0);
  EXPECT_GE(vendor_leaf.eax, 1u);
  std::string vendor(12, '\0');
  std::memcpy(vendor.data(), &vendor_leaf.ebx, 4);
  std::memcpy(vendor.data() + 4, &vendor_leaf.edx, 4);
  std::memcpy(vendor.data() + 8, &vendor_leaf.ecx, 4);
  EXPECT_TRUE(printable(vendor)) << vendor;

  ASSERT_GE(cpuid.cpuidex(0x80000000, 0).eax, 0x80000004u);
  std::string brand;
  for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
    const platform::CpuidRegisters registers = cpuid.cpuidex(leaf, 0);
    for (const std::uint32_t value : {registers.eax, registers.ebx, registers.ecx, registers.edx}) {
      brand.append(reinterpret_cast<const char*>(&value), 4);
    }
  }
  brand.resize(std::strlen(brand.c_str()));
  EXPECT_FALSE(brand.empty());
  EXPECT_TRUE(printable(brand)) << brand;
}

}  // namespace
}  // namespace hostlens::contract
