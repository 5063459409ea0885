#include "src/path_rules.h"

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

}  // namespace posix_path

std::string join_path(PathStyle style, std::string_view directory, std::string_view name) {
  return style == PathStyle::Windows ? windows_path::join(directory, name)
                                     : posix_path::join(directory, name);
}

}  // namespace hostlens
