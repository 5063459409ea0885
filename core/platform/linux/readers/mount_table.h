// The mounts of this process's mount namespace, from /proc/self/mountinfo.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostlens::platform::linux_host {

struct MountEntry {
  std::string mount_point;
  std::string fs_type;  // "ext4", "tmpfs", "fuse.sshfs"
  std::string source;   // "/dev/sda1", "tmpfs", "server:/export"
  unsigned major = 0;   // the device of the mounted file system
  unsigned minor = 0;
};

// The mounts in mount order; nullopt with errno set when the table cannot
// be read.
std::optional<std::vector<MountEntry>> read_mount_table();
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// The mount that holds path: the visible mount with the longest mount point
// that is a prefix of it. Null when none is.
const MountEntry* mount_holding(const std::vector<MountEntry>& table, std::string_view path);

}  // namespace hostlens::platform::linux_host
