// The directory listing through a given kernel32 and path style, and the
// steps it is made of.
#pragma once

#include "hostlens/directory.h"
#include "platform/kernel32.h"
#include "src/path_rules.h"

namespace hostlens {

Result<std::vector<DirEntry>> list_dir(platform::Kernel32& api, std::string_view path,
                                       PathStyle style);

// The record of one search result found under directory. A reparse point
// whose tag has the name-surrogate bit is a link: never a directory.
DirEntry make_dir_entry(std::string_view directory, const win::WIN32_FIND_DATAW& data,
                        PathStyle style);

// Directories before everything else, then by the bytes of the name; equal
// keys keep their order.
void sort_dir_entries(std::vector<DirEntry>& entries);

}  // namespace hostlens
