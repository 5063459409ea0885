// One process opened to be listed and read into its record: the steps the
// process list, the lookup by pid and the count share.
#pragma once

#include <cstdint>
#include <optional>

#include "hostlens/process.h"
#include "platform/kernel32.h"
#include "platform/path_style.h"
#include "platform/scoped_handle.h"

namespace hostlens {

// The rights a process is opened with to be listed.
inline constexpr win::DWORD kListingRights = win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ;
// The rights of a process's figures without its image path.
inline constexpr win::DWORD kSamplingRights = win::PROCESS_QUERY_INFORMATION;

// The process opened with the listing's rights, or no handle when it is not
// to be listed: it is gone, its id names no process, or it refuses access.
// Any other failure to open is the caller's (no handles, descriptors or
// memory left) and is an error: leaving the process out would give a list
// that looks complete and is not.
Result<std::optional<platform::ScopedHandle>> open_listed_process(
    platform::Kernel32& api, std::uint32_t pid, win::DWORD rights = kListingRights);

// The record of the process behind a handle opened for pid; nothing when
// the process reports an id of its own other than pid.
std::optional<ProcessInfo> read_process_record(platform::Kernel32& api, platform::PathStyle style,
                                               std::uint32_t pid, win::HANDLE process);

// The parent id of an open process; 0 when it cannot be read.
std::uint32_t read_parent_id(platform::Kernel32& api, win::HANDLE process);
// The working set of an open process in bytes; 0 when it cannot be read.
std::uint64_t read_working_set(platform::Kernel32& api, win::HANDLE process);

}  // namespace hostlens
