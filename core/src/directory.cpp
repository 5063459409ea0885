#include "src/directory.h"

#include <algorithm>

#include "platform/host.h"
#include "src/windows_error.h"
#include "support/text.h"

namespace hostlens {
namespace {

constexpr std::string_view kNulInPath = "strings passed to WinAPI cannot contain NULs";
constexpr win::DWORD kFirstPathBuffer = 512;

// Closes a search handle on every path.
class ScopedFind {
 public:
  ScopedFind(platform::Kernel32& api, win::HANDLE find) : api_(api), find_(find) {}
  ScopedFind(const ScopedFind&) = delete;
  ScopedFind& operator=(const ScopedFind&) = delete;
  ~ScopedFind() { api_.FindClose(find_); }

 private:
  platform::Kernel32& api_;
  win::HANDLE find_;
};

Error os_error(win::DWORD code) {
  return Error::io(IoError::from_os_code(static_cast<std::int32_t>(code)));
}

std::u16string_view file_name_of(const win::WIN32_FIND_DATAW& data) {
  const auto* end = std::find(std::begin(data.cFileName), std::end(data.cFileName), u'\0');
  return std::u16string_view(data.cFileName, static_cast<std::size_t>(end - data.cFileName));
}

bool is_dot_entry(std::u16string_view name) {
  return name == u"." || name == u"..";
}

// The absolute form of path from GetFullPathNameW, with the buffer grown to
// the size the call asks for; nullopt with the last error set on failure.
std::optional<std::u16string> full_path_name(platform::Kernel32& api, const std::u16string& path) {
  std::u16string buffer(kFirstPathBuffer, u'\0');
  for (;;) {
    const auto capacity = static_cast<win::DWORD>(buffer.size());
    const win::DWORD length = api.GetFullPathNameW(path.c_str(), capacity, buffer.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < capacity) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(std::max<std::size_t>(length, buffer.size() + 1), u'\0');
  }
}

// The pattern that searches every entry of path, in the form the style's
// long-path rules call for.
Result<std::u16string> search_pattern(platform::Kernel32& api, std::string_view path,
                                      PathStyle style) {
  std::u16string pattern = utf8_to_utf16(join_path(style, path, "*"));
  if (style == PathStyle::Windows && !windows_path::usable_as_is(pattern)) {
    const auto full = full_path_name(api, pattern);
    if (!full) return os_error(api.GetLastError());
    pattern = windows_path::extended_length_form(*full);
  }
  return pattern;
}

}  // namespace

DirEntry make_dir_entry(std::string_view directory, const win::WIN32_FIND_DATAW& data,
                        PathStyle style) {
  const bool is_link = (data.dwFileAttributes & win::FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                       (data.dwReserved0 & win::REPARSE_TAG_NAME_SURROGATE_BIT) != 0;
  DirEntry entry;
  entry.name = utf16_to_utf8(file_name_of(data));
  entry.path = join_path(style, directory, entry.name);
  entry.is_dir = (data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0 && !is_link;
  entry.size = entry.is_dir ? 0 : (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return entry;
}

void sort_dir_entries(std::vector<DirEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return a.name < b.name;  // compares bytes as unsigned char
  });
}

// A failure of FindNextFileW other than the end of the listing is reported
// rather than returning the entries read so far as if they were all.
Result<std::vector<DirEntry>> list_dir(platform::Kernel32& api, std::string_view path,
                                       PathStyle style) {
  if (path.find('\0') != std::string_view::npos) {
    return Error::io(IoError::described(std::string(kNulInPath)));
  }
  const auto pattern = search_pattern(api, path, style);
  if (!pattern.ok()) return pattern.error();

  win::WIN32_FIND_DATAW data{};
  const win::HANDLE find = api.FindFirstFileExW(pattern.value().c_str(), win::FindExInfoBasic,
                                                &data, win::FindExSearchNameMatch, nullptr, 0);
  if (find == win::invalid_handle_value()) {
    const win::DWORD code = api.GetLastError();
    if (code == win::ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return os_error(code);
  }
  const ScopedFind search(api, find);

  std::vector<DirEntry> entries;
  for (;;) {
    if (!is_dot_entry(file_name_of(data))) entries.push_back(make_dir_entry(path, data, style));
    data = win::WIN32_FIND_DATAW{};
    if (api.FindNextFileW(find, &data) == win::FALSE) {
      const win::DWORD code = api.GetLastError();
      if (code == win::ERROR_NO_MORE_FILES) break;
      return os_error(code);
    }
  }
  sort_dir_entries(entries);
  return entries;
}

Result<std::vector<DirEntry>> list_dir(std::string_view path) {
  return list_dir(platform::host_kernel32(), path, platform::host_path_style());
}

}  // namespace hostlens
