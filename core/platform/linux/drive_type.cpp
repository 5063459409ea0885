#include "platform/linux/drive_type.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <string_view>

#include "platform/linux/readers/proc_files.h"
#include "platform/win/volume_types.h"

namespace hostlens::platform::linux_host {
namespace {

// Kernel file systems that hold no user data.
constexpr std::array<std::string_view, 23> kPseudoFileSystems = {
    "proc",     "sysfs",      "devtmpfs",  "devpts",     "cgroup",      "cgroup2",
    "mqueue",   "debugfs",    "tracefs",   "securityfs", "pstore",      "bpf",
    "configfs", "fusectl",    "hugetlbfs", "autofs",     "binfmt_misc", "efivarfs",
    "nsfs",     "rpc_pipefs", "selinuxfs", "nfsd",       "fuse.portal",
};
constexpr std::array<std::string_view, 2> kRamFileSystems = {"tmpfs", "ramfs"};
constexpr std::array<std::string_view, 12> kNetworkFileSystems = {
    "nfs", "nfs4", "cifs",      "smb3",   "smbfs", "ncpfs",
    "afs", "ceph", "glusterfs", "lustre", "9p",    "fuse.sshfs"};
constexpr std::array<std::string_view, 2> kOpticalFileSystems = {"iso9660", "udf"};

template <std::size_t N>
bool is_one_of(std::string_view fs_type, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), fs_type) != names.end();
}

// The device a file system is stored on: its own device number, or, for file
// systems that report an anonymous one, the block device named as source
// (a device file, on devtmpfs).
// see: btrfs shows an anonymous device (0:N) in mountinfo, not the disk it is stored on
dev_t backing_device(const MountEntry& mount) {
  if (mount.major != 0) return makedev(mount.major, mount.minor);
  struct stat info {};
  if (mount.source.starts_with("/dev/") && ::stat(mount.source.c_str(), &info) == 0 &&
      S_ISBLK(info.st_mode)) {
    return info.st_rdev;
  }
  return makedev(0, 0);
}

// The /sys/block directory of the whole disk that holds a block device, or ""
// when the device is not a block device.
// see: ABI sysfs-dev: /sys/dev/block/M:m links to the device; a partition has a "partition" file
std::string disk_directory(dev_t device) {
  const std::string link =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::array<char, PATH_MAX> resolved{};
  if (::realpath(link.c_str(), resolved.data()) == nullptr) return {};
  std::string dir(resolved.data());
  if (::access((dir + "/partition").c_str(), F_OK) == 0) dir.resize(dir.rfind('/'));
  return dir;
}

win::UINT block_drive_type(dev_t device) {
  const std::string disk = disk_directory(device);
  if (disk.empty()) return win::DRIVE_FIXED;  // stored on something that is no block device
  // see: drivers/scsi/sr.c names SCSI optical drives sr0, sr1, ...
  if (disk.substr(disk.rfind('/') + 1).starts_with("sr")) return win::DRIVE_CDROM;
  const auto removable = read_file_at(AT_FDCWD, (disk + "/removable").c_str());
  return removable && removable->starts_with('1') ? win::DRIVE_REMOVABLE : win::DRIVE_FIXED;
}

}  // namespace

win::UINT drive_type_of(const MountEntry& mount) {
  const std::string_view fs_type = mount.fs_type;
  if (is_one_of(fs_type, kPseudoFileSystems)) return win::DRIVE_UNKNOWN;
  if (is_one_of(fs_type, kRamFileSystems)) return win::DRIVE_RAMDISK;
  if (is_one_of(fs_type, kNetworkFileSystems)) return win::DRIVE_REMOTE;
  if (is_one_of(fs_type, kOpticalFileSystems)) return win::DRIVE_CDROM;
  // A user-space file system could be backed by anything.
  if (fs_type == "fuse" || fs_type.starts_with("fuse.")) return win::DRIVE_UNKNOWN;
  return block_drive_type(backing_device(mount));
}

}  // namespace hostlens::platform::linux_host
