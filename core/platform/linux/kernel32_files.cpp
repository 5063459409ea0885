// File search and full path names, from opendir/readdir, fstatat and the
// working directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/kernel32.h"
#include "platform/linux/file_time.h"
#include "platform/linux/find_object.h"
#include "platform/linux/last_error.h"
#include "support/text.h"

namespace hostlens::platform::linux_host {
namespace {

// The Windows wildcards: '*' matches any run of units, '?' exactly one. A
// wildcard in the pattern is always one, even where the name has the same
// character.
bool matches(std::u16string_view pattern, std::u16string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::u16string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// The code FindFirstFileExW gives when the directory cannot be opened.
win::DWORD directory_error_code(int error_number) {
  switch (error_number) {
    case ENOENT: return win::ERROR_PATH_NOT_FOUND;
    case ELOOP: return win::ERROR_CANT_RESOLVE_FILENAME;
    default: return win32_code_from_errno(error_number);
  }
}

// Fills the attributes, size and times of one entry from its lstat, in a
// record whose other fields are zero. A symbolic link is a reparse
// point with the symbolic-link tag, marked as a directory when its target is
// one, and reports its own size. Returns false when the entry has vanished
// since it was read.
bool fill_find_data(int dir_fd, const dirent& entry, win::WIN32_FIND_DATAW& data) {
  struct stat info {};
  if (::fstatat(dir_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    // Unreadable metadata: the type the directory itself records, no size.
    data.dwFileAttributes =
        entry.d_type == DT_DIR ? win::FILE_ATTRIBUTE_DIRECTORY : win::FILE_ATTRIBUTE_NORMAL;
    return true;
  }
  if (S_ISLNK(info.st_mode)) {
    struct stat target {};
    const bool to_directory =
        ::fstatat(dir_fd, entry.d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    data.dwFileAttributes = win::FILE_ATTRIBUTE_REPARSE_POINT |
                            (to_directory ? win::FILE_ATTRIBUTE_DIRECTORY : win::DWORD{0});
    data.dwReserved0 = win::IO_REPARSE_TAG_SYMLINK;
  } else if (S_ISDIR(info.st_mode)) {
    data.dwFileAttributes = win::FILE_ATTRIBUTE_DIRECTORY;
  } else {
    data.dwFileAttributes = win::FILE_ATTRIBUTE_NORMAL;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  data.nFileSizeHigh = static_cast<win::DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<win::DWORD>(size & 0xFFFF'FFFFu);
  data.ftLastAccessTime = unix_time_to_file_time(info.st_atim);
  data.ftLastWriteTime = unix_time_to_file_time(info.st_mtim);
  return true;
}

// Writes a file name into the record as UTF-16, each invalid UTF-8 sequence
// becoming U+FFFD, and returns it. A name of up to 255 bytes always fits; a
// longer one is cut.
// see: NAME_MAX is 255, but FUSE lists names of up to FUSE_NAME_MAX (1024) bytes
std::u16string_view put_file_name(std::string_view name, win::WIN32_FIND_DATAW& data) {
  constexpr std::size_t kRoom = win::MAX_PATH - 2;  // a surrogate pair and the NUL
  std::size_t length = 0;
  while (!name.empty() && length < kRoom) {
    const char32_t code_point = take_code_point(name);
    if (code_point < 0x10000) {
      data.cFileName[length++] = static_cast<char16_t>(code_point);
    } else {
      data.cFileName[length++] = static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10));
      data.cFileName[length++] = static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    }
  }
  data.cFileName[length] = u'\0';
  return std::u16string_view(data.cFileName, length);
}

// Reads up to the next entry that matches the search's pattern. At the end
// the last error is ERROR_NO_MORE_FILES.
bool next_match(const FindObject& find, win::WIN32_FIND_DATAW& data) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(find.dir());
    if (entry == nullptr) {
      return errno == 0 ? fail_with(false, win::ERROR_NO_MORE_FILES)
                        : fail_with_errno(false, errno);
    }
    data = win::WIN32_FIND_DATAW{};
    if (!matches(find.name_pattern(), put_file_name(entry->d_name, data))) continue;
    if (fill_find_data(find.dir_fd(), *entry, data)) return true;
  }
}

// "/a/b/../c/." becomes "/a/c": ".", ".." and repeated separators are
// resolved on the text alone, as Windows does; a trailing separator stays.
std::string normalize_absolute(std::string_view path) {
  std::vector<std::string_view> components;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    start = end + 1;
  }
  std::string normalized;
  for (const std::string_view component : components) {
    normalized += '/';
    normalized += component;
  }
  if (normalized.empty() || path.back() == '/') normalized += '/';
  return normalized;
}

std::optional<std::string> working_directory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace

FindObject* as_find(win::HANDLE handle) {
  if (handle == nullptr || handle == win::invalid_handle_value()) return nullptr;
  return dynamic_cast<FindObject*>(static_cast<KernelObject*>(handle));
}

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

// The pattern is a directory, a slash and a file-name pattern; without a
// slash the directory is the working directory. The entries come in
// directory order, "." and ".." included, as on Windows.
win::HANDLE HostKernel32::FindFirstFileExW(const win::WCHAR* file_name,
                                           win::FINDEX_INFO_LEVELS info_level, void* find_data,
                                           win::FINDEX_SEARCH_OPS search_op, void* search_filter,
                                           win::DWORD /*additional_flags*/) {
  const win::HANDLE failed = win::invalid_handle_value();
  if (file_name == nullptr || find_data == nullptr || search_filter != nullptr ||
      (info_level != win::FindExInfoStandard && info_level != win::FindExInfoBasic) ||
      (search_op != win::FindExSearchNameMatch &&
       search_op != win::FindExSearchLimitToDirectories)) {
    return fail_with(failed, win::ERROR_INVALID_PARAMETER);
  }
  const std::string pattern = utf16_to_utf8(file_name);
  const std::size_t slash = pattern.rfind('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : pattern.substr(0, slash);
  const std::string name_pattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name_pattern.empty()) return fail_with(failed, win::ERROR_FILE_NOT_FOUND);

  FindObject::DirStream dir(::opendir(directory.c_str()));
  if (!dir) return fail_with(failed, directory_error_code(errno));
  auto find = std::make_unique<FindObject>(std::move(dir), utf8_to_utf16(name_pattern));
  auto& data = *static_cast<win::WIN32_FIND_DATAW*>(find_data);
  if (!next_match(*find, data)) {
    if (last_error() == win::ERROR_NO_MORE_FILES) set_last_error(win::ERROR_FILE_NOT_FOUND);
    return failed;
  }
  return find.release();
}

win::BOOL HostKernel32::FindNextFileW(win::HANDLE find, win::WIN32_FIND_DATAW* find_data) {
  const FindObject* object = as_find(find);
  if (object == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  if (find_data == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  return next_match(*object, *find_data) ? win::TRUE : win::FALSE;
}

win::BOOL HostKernel32::FindClose(win::HANDLE find) {
  const FindObject* object = as_find(find);
  if (object == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  delete object;
  return win::TRUE;
}

// A relative path is taken from the working directory; the result keeps the
// Windows contract: its length on success, the size needed (terminating NUL
// included) when the buffer is too small, 0 on failure.
win::DWORD HostKernel32::GetFullPathNameW(const win::WCHAR* file_name, win::DWORD buffer_length,
                                          win::WCHAR* buffer, win::WCHAR** file_part) {
  if (file_name == nullptr || *file_name == u'\0') {
    return fail_with<win::DWORD>(0, win::ERROR_INVALID_NAME);
  }
  std::string path = utf16_to_utf8(file_name);
  if (path.front() != '/') {
    const auto cwd = working_directory();
    if (!cwd) return fail_with_errno<win::DWORD>(0, errno);
    path = *cwd + "/" + path;
  }
  const std::u16string full = utf8_to_utf16(normalize_absolute(path));
  if (buffer == nullptr || buffer_length <= full.size()) {
    return static_cast<win::DWORD>(full.size() + 1);
  }
  std::copy(full.begin(), full.end(), buffer);
  buffer[full.size()] = u'\0';
  if (file_part != nullptr) {
    const std::size_t last = full.rfind(u'/') + 1;
    *file_part = last == full.size() ? nullptr : buffer + last;
  }
  return static_cast<win::DWORD>(full.size());
}

}  // namespace hostlens::platform
