// The process queries on a given kernel32, and the naming of an image.
#pragma once

#include <string>
#include <string_view>

#include "hostlens/process.h"
#include "platform/kernel32.h"

namespace hostlens {

Result<std::vector<ProcessInfo>> list_processes(platform::Kernel32& api);
Result<std::optional<ProcessInfo>> process_by_pid(platform::Kernel32& api, std::uint32_t pid);
Result<std::uint64_t> count_processes(platform::Kernel32& api);

// The last component of an image path: separators are backslash and slash,
// empty and "." components are dropped, a drive or volume prefix and the
// root are not components, and a trailing ".." gives no name.
std::string image_file_name(std::string_view path);

}  // namespace hostlens
