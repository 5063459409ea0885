// Physical memory and commit figures, from /proc/meminfo.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <string>

#include "platform/host/kernel32.h"
#include "platform/linux/last_error.h"
#include "platform/linux/readers/proc_files.h"

namespace hostlens::platform::linux_host {
namespace {

// The user address space of an x86-64 process: 128 TiB less one page.
// see: arch/x86 TASK_SIZE_MAX, (1 << 47) - PAGE_SIZE with 4-level paging
constexpr std::uint64_t kUserAddressSpace = (std::uint64_t{1} << 47) - 4096;

// The figures of /proc/meminfo ("MemTotal:  16318412 kB") in bytes.
std::map<std::string, std::uint64_t, std::less<>> meminfo_bytes(std::string_view text) {
  std::map<std::string, std::uint64_t, std::less<>> figures;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    // see: fs/proc/meminfo.c: "kB" means 1024 bytes (pages << (PAGE_SHIFT - 10))
    const std::uint64_t scale = value.ends_with(" kB") ? 1024 : 1;
    if (const auto number = parse_u64(value.substr(0, value.find(' ')))) {
      figures.emplace(std::string(line.substr(0, colon)), *number * scale);
    }
  }
  return figures;
}

std::uint64_t figure(const std::map<std::string, std::uint64_t, std::less<>>& figures,
                     std::string_view name) {
  const auto found = figures.find(name);
  return found == figures.end() ? 0 : found->second;
}

// The virtual size of this process, from /proc/self/status ("VmSize:").
std::uint64_t own_virtual_size() {
  const auto status = read_file_at(AT_FDCWD, "/proc/self/status");
  return status ? figure(meminfo_bytes(*status), "VmSize") : 0;
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::BOOL HostKernel32::GlobalMemoryStatusEx(win::MEMORYSTATUSEX* buffer) {
  if (buffer == nullptr || buffer->dwLength != sizeof(win::MEMORYSTATUSEX)) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  const auto meminfo = read_file_at(AT_FDCWD, "/proc/meminfo");
  if (!meminfo) return fail_with_errno(win::FALSE, errno);
  const auto figures = meminfo_bytes(*meminfo);
  const std::uint64_t total = figure(figures, "MemTotal");
  if (total == 0) return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  // see: proc(5) /proc/meminfo: MemAvailable since Linux 3.14; MemFree before it
  const std::uint64_t available =
      std::min(total, figures.contains("MemAvailable") ? figure(figures, "MemAvailable")
                                                       : figure(figures, "MemFree"));

  buffer->dwMemoryLoad = static_cast<win::DWORD>(
      std::lround(static_cast<double>(total - available) * 100.0 / static_cast<double>(total)));
  buffer->ullTotalPhys = total;
  buffer->ullAvailPhys = available;
  buffer->ullTotalPageFile = total + figure(figures, "SwapTotal");
  buffer->ullAvailPageFile = available + figure(figures, "SwapFree");
  buffer->ullTotalVirtual = kUserAddressSpace;
  buffer->ullAvailVirtual = kUserAddressSpace - std::min(kUserAddressSpace, own_virtual_size());
  buffer->ullAvailExtendedVirtual = 0;
  return win::TRUE;
}

}  // namespace hostlens::platform
