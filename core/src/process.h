// The process queries on a given kernel32, and the naming of an image.
#pragma once

#include <string>
#include <string_view>

#include "hostlens/process.h"
#include "platform/kernel32.h"
#include "platform/scoped_handle.h"

namespace hostlens {

Result<std::vector<ProcessInfo>> list_processes(platform::Kernel32& api);
Result<std::optional<ProcessInfo>> process_by_pid(platform::Kernel32& api, std::uint32_t pid);
Result<std::uint64_t> count_processes(platform::Kernel32& api);

// The rights a process is opened with to be listed.
inline constexpr win::DWORD kListingRights = win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ;

// The ids EnumProcesses reports, its buffer grown until they all fit.
Result<std::vector<win::DWORD>> enumerate_process_ids(platform::Kernel32& api);

// Calls visit(pid, handle) for each process the list lists: every id the
// system reports, in its order, but 0 and those that cannot be opened with
// the listing rights. Each handle is closed before the next is opened.
template <class Visit>
Result<Unit> for_each_listed_process(platform::Kernel32& api, Visit&& visit) {
  auto ids = enumerate_process_ids(api);
  if (!ids.ok()) return ids.error();
  for (const win::DWORD pid : ids.value()) {
    if (pid == 0) continue;
    const platform::ScopedHandle process(api, api.OpenProcess(kListingRights, win::FALSE, pid));
    if (process.valid()) visit(pid, process.get());
  }
  return Unit{};
}
// The parent id of an open process; 0 when it cannot be read.
std::uint32_t read_parent_id(platform::Kernel32& api, win::HANDLE process);
// The working set of an open process in bytes; 0 when it cannot be read.
std::uint64_t read_working_set(platform::Kernel32& api, win::HANDLE process);

// The last component of an image path: separators are backslash and slash,
// empty and "." components are dropped, a drive or volume prefix and the
// root are not components, and a trailing ".." gives no name.
std::string image_file_name(std::string_view path);

}  // namespace hostlens
