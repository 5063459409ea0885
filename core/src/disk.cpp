#include "src/disk.h"

#include <optional>

#include "platform/host.h"
#include "src/windows_error.h"
#include "support/text.h"

namespace hostlens {
namespace {

constexpr win::DWORD kDriveStringUnits = 256;

// The drive list, read into a buffer of 256 units and, when the system asks
// for more, again into one of the size it asked for, until the list fits.
std::optional<std::u16string> read_drive_strings(platform::Kernel32& api) {
  std::u16string buffer(kDriveStringUnits, u'\0');
  for (;;) {
    const auto size = static_cast<win::DWORD>(buffer.size());
    const win::DWORD written = api.GetLogicalDriveStringsW(size, buffer.data());
    if (written == 0) return std::nullopt;
    if (written <= size) {
      buffer.resize(written);
      return buffer;
    }
    buffer.assign(written, u'\0');
  }
}

std::string file_system_name(platform::Kernel32& api, const std::u16string& root) {
  std::u16string name(win::MAX_PATH, u'\0');
  if (api.GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name.data(),
                                win::MAX_PATH) == win::FALSE) {
    return "Unknown";
  }
  name.resize(std::min(name.find(u'\0'), name.size()));
  return utf16_to_utf8(name);
}

// The host ran out of what any call needs: no volume's failure is then its own.
bool lacks_resources(win::DWORD last_error) {
  return last_error == win::ERROR_TOO_MANY_OPEN_FILES ||
         last_error == win::ERROR_NOT_ENOUGH_MEMORY || last_error == win::ERROR_OUTOFMEMORY;
}

// The volume at a root, nothing when it is left out: a drive that is not
// fixed or removable, or whose space cannot be read (no media, or no
// answer). When the space cannot be read for want of descriptors or memory,
// leaving the drive out would give a short list that looks whole: the query
// fails instead, naming the cause.
Result<std::optional<DiskInfo>> read_volume(platform::Kernel32& api,
                                            std::u16string_view root_path) {
  const std::u16string root(root_path);  // NUL-terminated for the calls
  const win::UINT type = api.GetDriveTypeW(root.c_str());
  if (type != win::DRIVE_REMOVABLE && type != win::DRIVE_FIXED) return std::optional<DiskInfo>();

  win::ULARGE_INTEGER available{};
  win::ULARGE_INTEGER total{};
  win::ULARGE_INTEGER total_free{};
  if (api.GetDiskFreeSpaceExW(root.c_str(), &available, &total, &total_free) == win::FALSE) {
    const win::DWORD last_error = api.GetLastError();
    if (!lacks_resources(last_error)) return std::optional<DiskInfo>();
    return Error::windows_api("GetDiskFreeSpaceExW(" + utf16_to_utf8(root) + ") failed: " +
                              windows_error_text(api, hresult_from_last_error(last_error)));
  }
  DiskInfo disk;
  disk.device = utf16_to_utf8(root);
  disk.mount_point = disk.device;
  disk.total_bytes = total.QuadPart;
  disk.used_bytes = total.QuadPart - total_free.QuadPart;
  disk.available_bytes = available.QuadPart;
  disk.usage_percent = total.QuadPart == 0 ? 0.0
                                           : static_cast<double>(disk.used_bytes) /
                                                 static_cast<double>(total.QuadPart) * 100.0;
  disk.fs_type = file_system_name(api, root);
  return std::optional(std::move(disk));
}

// The failure of the drive list, with its cause when the system gave one.
Error drive_list_failure(platform::Kernel32& api) {
  const std::int32_t code = win32_error_code(api);
  if (code == 0) return Error::windows_api("GetLogicalDriveStringsW failed");
  return Error::windows_api("GetLogicalDriveStringsW failed: " + windows_error_text(api, code));
}

}  // namespace

std::vector<std::u16string_view> split_drive_strings(std::u16string_view list) {
  std::vector<std::u16string_view> roots;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(u'\0'), list.size());
    if (end > 0) roots.push_back(list.substr(0, end));
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return roots;
}

Result<std::vector<DiskInfo>> list_disks(platform::Kernel32& api) {
  const platform::VolumeQueryScope query(api);
  const auto drive_strings = read_drive_strings(api);
  if (!drive_strings) return drive_list_failure(api);
  std::vector<DiskInfo> disks;
  for (const std::u16string_view root : split_drive_strings(*drive_strings)) {
    auto disk = read_volume(api, root);
    if (!disk.ok()) return disk.error();
    if (disk.value()) disks.push_back(std::move(*disk.value()));
  }
  return disks;
}

Result<std::vector<DiskInfo>> list_disks() {
  return list_disks(platform::host_kernel32());
}

}  // namespace hostlens
