#include "src/cpu_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_cpuid.h"
#include "fake_kernel32.h"

namespace hostlens {
namespace {

using testing::FakeCpuid;
using testing::FakeKernel32;
using Record = win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION;

Record record(win::LOGICAL_PROCESSOR_RELATIONSHIP relationship, win::ULONG_PTR mask) {
  Record result{};
  result.Relationship = relationship;
  result.ProcessorMask = mask;
  return result;
}

TEST(CountCores, CountsCoreRecordsAndTheirLogicalProcessorsOnly) {
  struct Case {
    std::vector<Record> records;
    std::uint32_t physical;
    std::uint32_t logical;
  };
  const std::vector<Case> cases = {
      {{record(win::RelationProcessorCore, 0x3), record(win::RelationCache, 0xFF),
        record(win::RelationProcessorCore, 0xC), record(win::RelationProcessorCore, 0x30),
        record(win::RelationProcessorCore, 0xC0), record(win::RelationProcessorPackage, 0xFF),
        record(win::RelationNumaNode, 0xFF)},
       4,
       8},
      {{record(win::RelationProcessorCore, 0x1), record(win::RelationProcessorCore, 0x2),
        record(win::RelationProcessorCore, 0x8000'0000'0000'0000)},
       3,
       3},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    const CoreCounts counts = count_cores(c.records);
    EXPECT_EQ(counts.physical, c.physical);
    EXPECT_EQ(counts.logical, c.logical);
  }
}

TEST(ReadCpuInfo, ReadsTheTopologyWithASizeQuery) {
  FakeCpuid cpuid;
  FakeKernel32 api;
  api.topology = {record(win::RelationProcessorCore, 0x3), record(win::RelationProcessorCore, 0xC)};
  auto info = read_cpu_info(api, cpuid);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().physical_cores, 2u);
  EXPECT_EQ(info.value().logical_cores, 4u);
  EXPECT_EQ(info.value().frequency_mhz, 0u);

  api.topology.clear();  // a length below one record: no second call
  info = read_cpu_info(api, cpuid);
  EXPECT_EQ(info.value().physical_cores, 0u);
}

// A topology that cannot be read (the stand-in's when the process has no
// descriptor left) is an error naming the cause, never 0 cores; the size
// query's own expected failure is not one.
TEST(ReadCpuInfo, ATopologyThatCannotBeReadIsAnError) {
  FakeCpuid cpuid;
  FakeKernel32 api;
  api.topology = {record(win::RelationProcessorCore, 0x3)};
  api.topology_fill_fails = true;
  for (const bool in_the_size_query : {false, true}) {
    if (in_the_size_query) api.topology_size_error = win::ERROR_TOO_MANY_OPEN_FILES;
    const auto info = read_cpu_info(api, cpuid);
    ASSERT_FALSE(info.ok());
    EXPECT_THAT(info.error().debug(),
                ::testing::StartsWith("WindowsApi(\"GetLogicalProcessorInformation failed: "));
    EXPECT_THAT(info.error().debug(), ::testing::HasSubstr("0x80070004"));
  }
}

TEST(ReadModelName, TrimsTheBrandStringAndRefusesWhatIsNotThere) {
  struct Case {
    std::string bytes;
    std::uint32_t highest_leaf;
    std::string expected;
  };
  const std::string full(48, 'x');
  const std::vector<Case> cases = {
      {std::string("   AMD EPYC 7B13 64-Core Processor") + std::string(14, '\0'), 0x80000008,
       "AMD EPYC 7B13 64-Core Processor"},
      {full, 0x80000004, full},                                           // no NUL: all 48 bytes
      {"  Intel(R) Xeon(R)\t \xC2\xA0", 0x80000008, "Intel(R) Xeon(R)"},  // Unicode white space
      {"Name\0garbage after the NUL", 0x80000008, "Name"},
      {"Processor", 0x80000003, ""},      // no brand leaves
      {"Bad \xFF byte", 0x80000008, ""},  // not UTF-8
      {std::string(48, ' '), 0x80000008, ""},
  };
  for (const Case& c : cases) {
    FakeCpuid cpuid;
    cpuid.set_brand(c.bytes, c.highest_leaf);
    EXPECT_EQ(read_model_name(cpuid), c.expected) << c.bytes;
  }
}

TEST(ReadVendor, NamesKnownIdentificationsAndKeepsOthersAsTrimmed) {
  struct Case {
    std::string identification;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"GenuineIntel", "Intel"},
      {"AuthenticAMD", "AMD"},
      {"CentaurHauls", "VIA"},
      {"VIA VIA VIA ", "VIA"},
      {"Geode by NSC", "National Semiconductor"},
      {"TCGTCGTCGTCG", "QEMU"},
      {std::string("KVMKVMKVM\0\0\0", 12), "KVM"},
      {"SomeNewChip!", "SomeNewChip!"},
      {std::string("ElevenChars\0", 12), "ElevenChars"},
      {std::string("\0\0Mid\0dle\0\0\0\0", 12), std::string("Mid\0dle", 7)},
      {" VIA VIA VIA", " VIA VIA VIA"},  // blanks are not trimmed
      {std::string(12, '\0'), ""},
      {"Genuine\xFF\xFEntel", "Unknown"},
  };
  for (const Case& c : cases) {
    FakeCpuid cpuid;
    cpuid.set_vendor(c.identification);
    EXPECT_EQ(read_vendor(cpuid), c.expected) << c.identification;
  }
}

}  // namespace
}  // namespace hostlens
