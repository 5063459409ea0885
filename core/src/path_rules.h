// How a directory path and a file name are joined, how the name of a file is
// taken from its path, and how a search pattern is brought into the form the
// platform's long-path rules call for. Both the Windows and the POSIX rules
// are pure functions, built on every platform; the host's style
// (platform::host_path_style()) picks the one in use.
#pragma once

#include <string>
#include <string_view>

#include "platform/path_style.h"

namespace hostlens {

using platform::PathStyle;

namespace windows_path {

// directory, a backslash and name. The backslash is left out when directory
// is empty, already ends with a backslash or a slash, or is a bare drive
// designator ("C:").
std::string join(std::string_view directory, std::string_view name);

// The last component of a path: separators are backslash and slash, empty
// and "." components are dropped, a drive or volume prefix and the root are
// not components, and a trailing ".." gives no name.
std::string file_name(std::string_view path);

// Whether a search pattern can be used as it is: it is already in an
// extended-length form (\\?\ or \??\), or it is shorter than 248 units with
// its terminating NUL and is either a drive path ("C:\") or begins with two
// separators. Any other pattern has to be made absolute first.
bool usable_as_is(std::u16string_view pattern);

// The form of an absolute path that lifts the length limit: \\?\ before a
// drive path, \\?\ in place of the device prefix \\.\, \\?\UNC\ in place of
// the two backslashes of any other UNC path; a path already in an
// extended-length form, and anything else, stays as it is.
std::u16string extended_length_form(std::u16string_view full_path);

}  // namespace windows_path

namespace posix_path {

// directory, a slash and name; no slash when directory is empty or already
// ends with one.
std::string join(std::string_view directory, std::string_view name);

// The last component of a path, as the Windows rule takes it but with the
// slash as the only separator and no prefixes: a backslash belongs to the
// name.
std::string file_name(std::string_view path);

}  // namespace posix_path

std::string join_path(PathStyle style, std::string_view directory, std::string_view name);
std::string file_name(PathStyle style, std::string_view path);

}  // namespace hostlens
