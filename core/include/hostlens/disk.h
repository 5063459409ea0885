// The host's local fixed and removable volumes with their space figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlens/result.h"

namespace hostlens {

struct DiskInfo {
  std::string device;       // the root path as the drive list gives it
  std::string mount_point;  // the same root path
  std::string fs_type;      // the file-system name, or "Unknown"
  std::uint64_t total_bytes = 0;
  std::uint64_t used_bytes = 0;       // total - all free bytes
  std::uint64_t available_bytes = 0;  // free bytes the caller may use
  double usage_percent = 0;
};

// Fixed and removable volumes in the order of the drive list; a volume whose
// space cannot be read is left out. WindowsApi "GetLogicalDriveStringsW
// failed" when the drive list cannot be read.
Result<std::vector<DiskInfo>> list_disks();

}  // namespace hostlens
