// The volumes through a given kernel32, and the reading of a drive list.
#pragma once

#include <string_view>
#include <vector>

#include "hostlens/disk.h"
#include "platform/kernel32.h"

namespace hostlens {

Result<std::vector<DiskInfo>> list_disks(platform::Kernel32& api);

// The root paths of a drive list: each ended by a NUL, empty ones skipped.
std::vector<std::u16string_view> split_drive_strings(std::u16string_view list);

}  // namespace hostlens
