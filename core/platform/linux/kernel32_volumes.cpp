// Logical drives and volumes: every mount point is a drive root.
//
// Each call answers from a reading of /proc/self/mountinfo. Inside a
// bracketed volume query the first call reads the table, and every later
// call of the query answers from that reading; what a volume answered is
// kept too, so that each volume is touched at most once. Outside a bracket
// each call reads the table for itself.
//
// The drive type comes from the table alone. Only a volume on a disk (type 2
// or 3), the kind a drive list keeps, is ever touched: its root checked to be
// a directory and its figures read, on a thread of their own and waited for
// up to a deadline, since a stalled file system blocks those calls forever.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/host/kernel32.h"
#include "platform/linux/drive_roots.h"
#include "platform/linux/drive_type.h"
#include "platform/linux/last_error.h"
#include "platform/linux/readers/mount_table.h"
#include "platform/linux/readers/volume_probe.h"
#include "platform/win/volume_types.h"
#include "support/text.h"

namespace hostlens::platform::linux_host {
namespace {

// How long a volume may take to answer. A local file system answers in
// microseconds, a slow removable one (the first free-space count of a large
// FAT volume) in well under a second.
constexpr std::chrono::milliseconds kVolumeDeadline{2000};

// What one query has learnt of the host: the mount table, read by its first
// call, and each touched volume's answer, by path.
class VolumeQuery {
 public:
  // Null, with errno set, when the table cannot be read.
  const DriveRoots* roots() {
    if (!roots_) {
      auto table = read_mount_table();
      if (!table) return nullptr;
      roots_.emplace(std::move(*table));
    }
    return &*roots_;
  }

  const VolumeProbe& probe(const std::string& path) {
    const auto found = probes_.find(path);
    if (found != probes_.end()) return found->second;
    return probes_.emplace(path, probe_volume(path, kVolumeDeadline)).first->second;
  }

 private:
  std::optional<DriveRoots> roots_;
  std::map<std::string, VolumeProbe, std::less<>> probes_;
};

struct BracketedQuery {
  int depth = 0;
  VolumeQuery query;
};

thread_local BracketedQuery t_bracket;

// Runs body on the bracket's query, or, outside a bracket, on one of its own.
template <class Body>
auto in_volume_query(Body body) {
  if (t_bracket.depth > 0) return body(t_bracket.query);
  VolumeQuery own;
  return body(own);
}

std::string current_directory() {
  std::string path(PATH_MAX, '\0');
  if (::getcwd(path.data(), path.size()) == nullptr) return "/";
  path.resize(std::char_traits<char>::length(path.c_str()));
  return path;
}

// The mount a root path names; a null root means the drive of the current
// directory, as on Windows.
const MountEntry* mount_of_root(const DriveRoots& roots, const win::WCHAR* root) {
  if (root == nullptr) return mount_holding(roots.mounts(), current_directory());
  return roots.mount_of(root);
}

// The Linux path of a directory: "." for null, the bytes of the mount point
// a listed root names (which need not be UTF-8), else the path's own text.
std::string linux_path(const DriveRoots& roots, const win::WCHAR* directory) {
  if (directory == nullptr) return ".";
  if (const MountEntry* mount = roots.mount_of(directory)) return mount->mount_point;
  return utf16_to_utf8(std::u16string_view(directory));
}

// The statvfs() figures of a probe, or false with the last error set.
bool figures_of(const VolumeProbe& probe, struct statvfs& figures) {
  switch (probe.outcome) {
    case VolumeProbe::Outcome::Stalled: return fail_with(false, win::ERROR_NOT_READY);
    case VolumeProbe::Outcome::NotStarted: return fail_with(false, win::ERROR_NOT_ENOUGH_MEMORY);
    case VolumeProbe::Outcome::Answered: break;
  }
  if (probe.answer.error != 0) return fail_with_errno(false, probe.answer.error);
  figures = probe.answer.figures;
  return true;
}

bool copy_text(std::string_view text, win::WCHAR* buffer, win::DWORD size) {
  const std::u16string wide = utf8_to_utf16(text);
  if (buffer == nullptr || wide.size() + 1 > size) return false;
  std::copy(wide.begin(), wide.end(), buffer);
  buffer[wide.size()] = u'\0';
  return true;
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

void HostKernel32::begin_volume_query() {
  ++t_bracket.depth;
}

void HostKernel32::end_volume_query() {
  if (t_bracket.depth > 0 && --t_bracket.depth == 0) t_bracket = BracketedQuery{};
}

win::DWORD HostKernel32::GetLogicalDriveStringsW(win::DWORD buffer_length, win::WCHAR* buffer) {
  return in_volume_query([&](VolumeQuery& query) -> win::DWORD {
    const DriveRoots* roots = query.roots();
    if (roots == nullptr) return fail_with_errno<win::DWORD>(0, errno);
    const std::u16string& list = roots->list();
    const auto length = static_cast<win::DWORD>(list.size());
    // The list ends with one more NUL, which the length does not count.
    if (buffer == nullptr || length + 1 > buffer_length) return length + 1;
    std::copy(list.begin(), list.end(), buffer);
    buffer[length] = u'\0';
    return length;
  });
}

win::UINT HostKernel32::GetDriveTypeW(const win::WCHAR* root_path_name) {
  return in_volume_query([&](VolumeQuery& query) -> win::UINT {
    const DriveRoots* roots = query.roots();
    if (roots == nullptr) return win::DRIVE_UNKNOWN;
    const MountEntry* mount = mount_of_root(*roots, root_path_name);
    if (mount == nullptr) return win::DRIVE_NO_ROOT_DIR;
    const win::UINT type = drive_type_of(*mount);
    if (type != win::DRIVE_FIXED && type != win::DRIVE_REMOVABLE) return type;
    // A file bind-mounted over a file is a mount point but no root
    // directory. A volume that does not answer keeps the table's type.
    // see: mount(2) MS_BIND: a file can be bind-mounted over another file
    const VolumeProbe& probe = query.probe(mount->mount_point);
    const bool no_directory =
        probe.outcome == VolumeProbe::Outcome::Answered && !probe.answer.is_directory;
    return no_directory ? win::DRIVE_NO_ROOT_DIR : type;
  });
}

win::BOOL HostKernel32::GetDiskFreeSpaceExW(const win::WCHAR* directory_name,
                                            win::ULARGE_INTEGER* free_bytes_available_to_caller,
                                            win::ULARGE_INTEGER* total_number_of_bytes,
                                            win::ULARGE_INTEGER* total_number_of_free_bytes) {
  return in_volume_query([&](VolumeQuery& query) -> win::BOOL {
    const DriveRoots* roots = query.roots();
    if (roots == nullptr) return fail_with_errno(win::FALSE, errno);
    struct statvfs figures {};
    if (!figures_of(query.probe(linux_path(*roots, directory_name)), figures)) return win::FALSE;
    const std::uint64_t fragment = figures.f_frsize;
    if (free_bytes_available_to_caller != nullptr) {
      free_bytes_available_to_caller->QuadPart = figures.f_bavail * fragment;
    }
    if (total_number_of_bytes != nullptr) {
      total_number_of_bytes->QuadPart = figures.f_blocks * fragment;
    }
    if (total_number_of_free_bytes != nullptr) {
      total_number_of_free_bytes->QuadPart = figures.f_bfree * fragment;
    }
    return win::TRUE;
  });
}

win::BOOL HostKernel32::GetVolumeInformationW(
    const win::WCHAR* root_path_name, win::WCHAR* volume_name_buffer, win::DWORD volume_name_size,
    win::DWORD* volume_serial_number, win::DWORD* maximum_component_length,
    win::DWORD* file_system_flags, win::WCHAR* file_system_name_buffer,
    win::DWORD file_system_name_size) {
  return in_volume_query([&](VolumeQuery& query) -> win::BOOL {
    const DriveRoots* roots = query.roots();
    if (roots == nullptr) return fail_with_errno(win::FALSE, errno);
    const MountEntry* mount = mount_of_root(*roots, root_path_name);
    if (mount == nullptr) return fail_with(win::FALSE, win::ERROR_DIR_NOT_ROOT);

    // Linux volumes carry no label the mount table knows of.
    if (volume_name_buffer != nullptr && !copy_text("", volume_name_buffer, volume_name_size)) {
      return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
    }
    if (file_system_name_buffer != nullptr &&
        !copy_text(mount->fs_type, file_system_name_buffer, file_system_name_size)) {
      return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
    }
    if (volume_serial_number == nullptr && maximum_component_length == nullptr &&
        file_system_flags == nullptr) {
      return win::TRUE;
    }
    struct statvfs figures {};
    if (!figures_of(query.probe(mount->mount_point), figures)) return win::FALSE;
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
    return win::TRUE;
  });
}

}  // namespace hostlens::platform
