// Logical drives and volumes: every mount point is a drive root.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <set>
#include <string>

#include "platform/linux/kernel32_linux.h"
#include "platform/linux/last_error.h"
#include "platform/linux/readers/mount_table.h"
#include "platform/linux/readers/proc_files.h"
#include "support/text.h"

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

std::string path_text(const win::WCHAR* path) {
  return utf16_to_utf8(std::u16string_view(path));
}

std::string current_directory() {
  std::string path(PATH_MAX, '\0');
  if (::getcwd(path.data(), path.size()) == nullptr) return "/";
  path.resize(std::char_traits<char>::length(path.c_str()));
  return path;
}

// The mount a root path names; a null root means the drive of the current
// directory, as on Windows. A mount point that is not UTF-8 is listed with
// its invalid sequences replaced, so a root path that names no mount as it
// is names the one whose point reads as it (the visible one, mounted last).
const MountEntry* mount_of_root(const std::vector<MountEntry>& table, const win::WCHAR* root) {
  if (root == nullptr) return mount_holding(table, current_directory());
  if (const MountEntry* exact = find_mount(table, path_text(root))) return exact;
  const std::u16string_view listed(root);
  for (auto entry = table.rbegin(); entry != table.rend(); ++entry) {
    if (utf8_to_utf16(entry->mount_point) == listed) return &*entry;
  }
  return nullptr;
}

// The figures of the file system that holds the directory (the current one
// for null), which may be a listed root path whose mount point is not UTF-8.
bool volume_figures(const win::WCHAR* directory, struct statvfs& figures) {
  if (directory == nullptr) return ::statvfs(".", &figures) == 0;
  if (::statvfs(path_text(directory).c_str(), &figures) == 0) return true;
  const int error_number = errno;
  if (error_number != ENOENT) return false;
  const auto table = read_mount_table();
  const MountEntry* mount = table ? mount_of_root(*table, directory) : nullptr;
  if (mount != nullptr && ::statvfs(mount->mount_point.c_str(), &figures) == 0) return true;
  errno = error_number;
  return false;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The device a file system is stored on: its own device number, or, for file
// systems that report an anonymous one, the block device named as source.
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
  if (disk.substr(disk.rfind('/') + 1).starts_with("sr")) return win::DRIVE_CDROM;
  const auto removable = read_file_at(AT_FDCWD, (disk + "/removable").c_str());
  return removable && removable->starts_with('1') ? win::DRIVE_REMOVABLE : win::DRIVE_FIXED;
}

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

bool copy_text(std::string_view text, win::WCHAR* buffer, win::DWORD size) {
  const std::u16string wide = utf8_to_utf16(text);
  if (buffer == nullptr || wide.size() + 1 > size) return false;
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = u'\0';
  return true;
}

}  // namespace

win::DWORD LinuxKernel32::GetLogicalDriveStringsW(win::DWORD buffer_length, win::WCHAR* buffer) {
  const auto table = read_mount_table();
  if (!table) return fail_with_errno<win::DWORD>(0, errno);
  std::u16string list;
  std::set<std::string_view> listed;
  for (const MountEntry& mount : *table) {
    if (!listed.insert(mount.mount_point).second) continue;
    list += utf8_to_utf16(mount.mount_point);
    list += u'\0';
  }
  const auto length = static_cast<win::DWORD>(list.size());
  // The list ends with one more NUL, which the length does not count.
  if (buffer == nullptr || length + 1 > buffer_length) return length + 1;
  std::copy(list.begin(), list.end(), buffer);
  buffer[length] = u'\0';
  return length;
}

win::UINT LinuxKernel32::GetDriveTypeW(const win::WCHAR* root_path_name) {
  const auto table = read_mount_table();
  if (!table) return win::DRIVE_UNKNOWN;
  const MountEntry* mount = mount_of_root(*table, root_path_name);
  if (mount == nullptr || !is_directory(mount->mount_point)) return win::DRIVE_NO_ROOT_DIR;
  return drive_type_of(*mount);
}

win::BOOL LinuxKernel32::GetDiskFreeSpaceExW(const win::WCHAR* directory_name,
                                             win::ULARGE_INTEGER* free_bytes_available_to_caller,
                                             win::ULARGE_INTEGER* total_number_of_bytes,
                                             win::ULARGE_INTEGER* total_number_of_free_bytes) {
  struct statvfs figures {};
  if (!volume_figures(directory_name, figures)) return fail_with_errno(win::FALSE, errno);
  const std::uint64_t fragment = figures.f_frsize;
  if (free_bytes_available_to_caller != nullptr) {
    free_bytes_available_to_caller->QuadPart = figures.f_bavail * fragment;
  }
  if (total_number_of_bytes != nullptr)
    total_number_of_bytes->QuadPart = figures.f_blocks * fragment;
  if (total_number_of_free_bytes != nullptr) {
    total_number_of_free_bytes->QuadPart = figures.f_bfree * fragment;
  }
  return win::TRUE;
}

win::BOOL LinuxKernel32::GetVolumeInformationW(
    const win::WCHAR* root_path_name, win::WCHAR* volume_name_buffer, win::DWORD volume_name_size,
    win::DWORD* volume_serial_number, win::DWORD* maximum_component_length,
    win::DWORD* file_system_flags, win::WCHAR* file_system_name_buffer,
    win::DWORD file_system_name_size) {
  const auto table = read_mount_table();
  if (!table) return fail_with_errno(win::FALSE, errno);
  const MountEntry* mount = mount_of_root(*table, root_path_name);
  if (mount == nullptr) return fail_with(win::FALSE, win::ERROR_DIR_NOT_ROOT);

  // Linux volumes carry no label the mount table knows of.
  if (volume_name_buffer != nullptr && !copy_text("", volume_name_buffer, volume_name_size)) {
    return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
  }
  if (file_system_name_buffer != nullptr &&
      !copy_text(mount->fs_type, file_system_name_buffer, file_system_name_size)) {
    return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
  }
  if (volume_serial_number != nullptr || maximum_component_length != nullptr ||
      file_system_flags != nullptr) {
    struct statvfs figures {};
    if (::statvfs(mount->mount_point.c_str(), &figures) != 0) {
      return fail_with_errno(win::FALSE, errno);
    }
    if (volume_serial_number != nullptr) {
      *volume_serial_number = static_cast<win::DWORD>(figures.f_fsid);
    }
    if (maximum_component_length != nullptr) {
      *maximum_component_length = static_cast<win::DWORD>(figures.f_namemax);
    }
    if (file_system_flags != nullptr) {
      *file_system_flags = win::FILE_CASE_SENSITIVE_SEARCH | win::FILE_CASE_PRESERVED_NAMES |
                           ((figures.f_flag & ST_RDONLY) != 0 ? win::FILE_READ_ONLY_VOLUME : 0);
    }
  }
  return win::TRUE;
}

}  // namespace hostlens::platform::linux_host
