// The entries of one directory, directories first and each group sorted by
// name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostlens/error.h"
#include "hostlens/result.h"

namespace hostlens {

struct DirEntry {
  std::string name;
  std::string path;        // the listed path as given, joined with name
  bool is_dir = false;     // a directory, and not a link to one
  std::uint64_t size = 0;  // 0 for directories
};

// Lists one level of path, following nothing. Failures are Io errors that
// carry the system's error code, or a description for a path containing NUL.
Result<std::vector<DirEntry>> list_dir(std::string_view path);

}  // namespace hostlens
