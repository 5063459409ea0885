#include "src/cpu_info.h"

#include <array>
#include <bit>
#include <vector>

#include "platform/host.h"
#include "src/windows_error.h"
#include "support/text.h"

namespace hostlens {
namespace {

using Record = win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION;

constexpr std::uint32_t kVendorLeaf = 0;
constexpr std::uint32_t kHighestExtendedLeaf = 0x80000000;
constexpr std::uint32_t kFirstBrandLeaf = 0x80000002;
constexpr std::uint32_t kLastBrandLeaf = 0x80000004;

struct Vendor {
  std::string_view identification;
  std::string_view name;
};

constexpr std::array<Vendor, 18> kVendors = {{
    {"GenuineIntel", "Intel"},
    {"AuthenticAMD", "AMD"},
    {"HygonGenuine", "Hygon"},
    {"GenuineTMx86", "Transmeta"},
    {"CyrixInstead", "Cyrix"},
    {"CentaurHauls", "VIA"},
    {"VIA VIA VIA ", "VIA"},
    {"SiS SiS SiS ", "SiS"},
    {"NexGenDriven", "NexGen"},
    {"UMC UMC UMC ", "UMC"},
    {"RiseRiseRise", "Rise"},
    {"Geode by NSC", "National Semiconductor"},
    {"KVMKVMKVM", "KVM"},
    {"VMwareVMware", "VMware"},
    {"Microsoft Hv", "Hyper-V"},
    {"XenVMMXenVMM", "Xen"},
    {"VBoxVBoxVBox", "VirtualBox"},
    {"TCGTCGTCGTCG", "QEMU"},
}};

void append_register(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    bytes += static_cast<char>((value >> shift) & 0xFFu);
  }
}

bool is_valid_utf8(std::string_view text) {
  constexpr std::string_view kEncodedReplacement = "\xEF\xBF\xBD";
  while (!text.empty()) {
    const bool literal_replacement = text.starts_with(kEncodedReplacement);
    if (take_code_point(text) == U'\uFFFD' && !literal_replacement) return false;
  }
  return true;
}

// The characters of the Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes the leading and trailing characters of valid UTF-8 text for which
// trimmed(c) holds.
template <class Predicate>
std::string trim(std::string_view text, Predicate trimmed) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t at = text.size() - rest.size();
    if (!trimmed(take_code_point(rest))) {
      begin = std::min(begin, at);
      end = text.size() - rest.size();
    }
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

}  // namespace

CoreCounts count_cores(std::span<const Record> records) {
  CoreCounts counts;
  for (const Record& record : records) {
    if (record.Relationship != win::RelationProcessorCore) continue;
    ++counts.physical;
    counts.logical += static_cast<std::uint32_t>(std::popcount(record.ProcessorMask));
  }
  return counts;
}

std::string read_model_name(platform::Cpuid& cpuid) {
  if (cpuid.cpuidex(kHighestExtendedLeaf, 0).eax < kLastBrandLeaf) return {};
  std::string bytes;
  for (std::uint32_t leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
    const platform::CpuidRegisters registers = cpuid.cpuidex(leaf, 0);
    for (const std::uint32_t value : {registers.eax, registers.ebx, registers.ecx, registers.edx}) {
      append_register(bytes, value);
    }
  }
  bytes.resize(std::min(bytes.find('\0'), bytes.size()));
  if (!is_valid_utf8(bytes)) return {};
  return trim(bytes, is_white_space);
}

std::string read_vendor(platform::Cpuid& cpuid) {
  const platform::CpuidRegisters registers = cpuid.cpuidex(kVendorLeaf, 0);
  std::string bytes;
  for (const std::uint32_t value : {registers.ebx, registers.edx, registers.ecx}) {
    append_register(bytes, value);
  }
  if (!is_valid_utf8(bytes)) return "Unknown";
  std::string identification = trim(bytes, [](char32_t c) { return c == 0; });
  for (const Vendor& vendor : kVendors) {
    if (vendor.identification == identification) return std::string(vendor.name);
  }
  return identification;
}

Result<CpuInfo> read_cpu_info(platform::Kernel32& api, platform::Cpuid& cpuid) {
  // A topology that cannot be read fails the query: counts of 0 would pass
  // for a host without processors.
  const auto failed = [&api] {
    return Error::windows_api("GetLogicalProcessorInformation failed: " +
                              windows_error_text(api, win32_error_code(api)));
  };
  CpuInfo info;
  win::DWORD length = 0;
  // The size query fails as expected when it reports the length needed.
  if (api.GetLogicalProcessorInformation(nullptr, &length) == win::FALSE &&
      api.GetLastError() != win::ERROR_INSUFFICIENT_BUFFER) {
    return failed();
  }
  if (length >= sizeof(Record)) {
    std::vector<Record> records(length / sizeof(Record));
    // The length passed is the buffer's own, so that a length that is no
    // whole number of records cannot make the call write past its end.
    length = static_cast<win::DWORD>(records.size() * sizeof(Record));
    if (api.GetLogicalProcessorInformation(records.data(), &length) == win::FALSE) {
      return failed();
    }
    const CoreCounts counts = count_cores(records);
    info.physical_cores = counts.physical;
    info.logical_cores = counts.logical;
  }
  info.model_name = read_model_name(cpuid);
  info.vendor = read_vendor(cpuid);
  return info;
}

Result<CpuInfo> read_cpu_info() {
  return read_cpu_info(platform::host_kernel32(), platform::host_cpuid());
}

}  // namespace hostlens
