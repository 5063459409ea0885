// The process queries on a given kernel32 and path syntax.
#pragma once

#include <vector>

#include "hostlens/process.h"
#include "platform/kernel32.h"
#include "src/path_rules.h"

namespace hostlens {

// The ids EnumProcesses reports, its buffer grown until they all fit.
Result<std::vector<win::DWORD>> enumerate_process_ids(platform::Kernel32& api);

Result<std::vector<ProcessInfo>> list_processes(platform::Kernel32& api, PathStyle style);
Result<std::optional<ProcessInfo>> process_by_pid(platform::Kernel32& api, PathStyle style,
                                                  std::uint32_t pid);
Result<std::uint64_t> count_processes(platform::Kernel32& api);

}  // namespace hostlens
