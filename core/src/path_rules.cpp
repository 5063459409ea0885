#include "src/path_rules.h"

#include <algorithm>

namespace hostlens {
namespace {

// Patterns this long or longer, terminating NUL included, need the
// extended-length form.
constexpr std::size_t kShortPathLimit = 248;

constexpr std::u16string_view kExtendedPrefix = u"\\\\?\\";
constexpr std::u16string_view kNtObjectPrefix = u"\\??\\";
constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
constexpr std::u16string_view kExtendedUncPrefix = u"\\\\?\\UNC\\";

template <class Char>
bool is_separator(Char c) {
  return c == Char('\\') || c == Char('/');
}

template <class Char>
bool is_ascii_letter(Char c) {
  return (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

bool is_extended(std::u16string_view path) {
  return path.starts_with(kExtendedPrefix) || path.starts_with(kNtObjectPrefix);
}

// Length of a leading drive or volume prefix: "C:", "\\server\share",
// "\\?\C:", "\\?\UNC\server\share", "\\?\name" or "\\.\name".
std::size_t windows_prefix_length(std::string_view path) {
  const auto component_end = [&](std::size_t from) {
    std::size_t i = from;
    while (i < path.size() && !is_separator(path[i])) ++i;
    return i;
  };
  if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) return 2;
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return 0;
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
    const std::string_view rest = path.substr(4);
    if (rest.size() >= 2 && rest[1] == ':' && is_ascii_letter(rest[0])) return 6;
    const std::size_t first = component_end(4);
    if (path[2] == '?' && path.substr(4, first - 4) == "UNC") {
      const std::size_t server = component_end(std::min(first + 1, path.size()));
      return component_end(std::min(server + 1, path.size()));
    }
    return first;
  }
  const std::size_t server = component_end(2);
  return component_end(std::min(server + 1, path.size()));
}

// The last component that is neither empty nor "."; none when that is "..".
template <class IsSeparator>
std::string last_component(std::string_view path, IsSeparator separates) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !separates(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (last == "..") return {};
  return std::string(last);
}

std::string joined(std::string_view directory, std::string_view separator, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + separator.size() + name.size());
  path.append(directory).append(separator).append(name);
  return path;
}

}  // namespace

namespace windows_path {

std::string join(std::string_view directory, std::string_view name) {
  const bool bare_drive =
      directory.size() == 2 && is_ascii_letter(directory[0]) && directory[1] == ':';
  const bool needs_separator = !directory.empty() && !is_separator(directory.back()) && !bare_drive;
  return joined(directory, needs_separator ? "\\" : "", name);
}

std::string file_name(std::string_view path) {
  path.remove_prefix(windows_prefix_length(path));
  return last_component(path, [](char c) { return is_separator(c); });
}

bool usable_as_is(std::u16string_view pattern) {
  if (is_extended(pattern)) return true;
  if (pattern.size() + 1 >= kShortPathLimit) return false;
  const bool drive_path = pattern.size() >= 3 && !is_separator(pattern[0]) && pattern[1] == u':' &&
                          is_separator(pattern[2]);
  const bool two_separators =
      pattern.size() >= 2 && is_separator(pattern[0]) && is_separator(pattern[1]);
  return drive_path || two_separators;
}

std::u16string extended_length_form(std::u16string_view full_path) {
  if (is_extended(full_path)) return std::u16string(full_path);
  if (full_path.size() >= 3 && is_ascii_letter(full_path[0]) && full_path[1] == u':' &&
      full_path[2] == u'\\') {
    return std::u16string(kExtendedPrefix) + std::u16string(full_path);
  }
  if (full_path.starts_with(kDevicePrefix)) {
    return std::u16string(kExtendedPrefix) + std::u16string(full_path.substr(kDevicePrefix.size()));
  }
  if (full_path.starts_with(u"\\\\")) {
    return std::u16string(kExtendedUncPrefix) + std::u16string(full_path.substr(2));
  }
  return std::u16string(full_path);
}

}  // namespace windows_path

namespace posix_path {

std::string join(std::string_view directory, std::string_view name) {
  const bool needs_separator = !directory.empty() && directory.back() != '/';
  return joined(directory, needs_separator ? "/" : "", name);
}

std::string file_name(std::string_view path) {
  return last_component(path, [](char c) { return c == '/'; });
}

}  // namespace posix_path

std::string join_path(PathStyle style, std::string_view directory, std::string_view name) {
  return style == PathStyle::Windows ? windows_path::join(directory, name)
                                     : posix_path::join(directory, name);
}

std::string file_name(PathStyle style, std::string_view path) {
  return style == PathStyle::Windows ? windows_path::file_name(path) : posix_path::file_name(path);
}

}  // namespace hostlens
