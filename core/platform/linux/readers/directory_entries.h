// The entries of an open directory, listed with getdents64 into a buffer the
// caller keeps, so that reading many directories allocates nothing per
// directory.
#pragma once

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace hostlens::platform::linux_host {

// Calls visit(name, d_type) for every entry of the directory, "." and ".."
// included; stops early when visit returns false. False when listing failed
// (errno is set), true otherwise.
template <class Visit>
bool for_each_directory_entry(int dir_fd, std::span<std::byte> buffer, Visit&& visit) {
  for (;;) {
    const ssize_t filled = ::getdents64(dir_fd, buffer.data(), buffer.size());
    if (filled < 0 && errno == EINTR) continue;
    if (filled < 0) return false;
    if (filled == 0) return true;
    std::size_t offset = 0;
    while (offset + offsetof(dirent64, d_name) <= static_cast<std::size_t>(filled)) {
      const std::byte* record = buffer.data() + offset;
      unsigned short length = 0;
      unsigned char type = DT_UNKNOWN;
      std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof(length));
      std::memcpy(&type, record + offsetof(dirent64, d_type), sizeof(type));
      if (length == 0) break;
      const char* name = reinterpret_cast<const char*>(record + offsetof(dirent64, d_name));
      if (!visit(std::string_view(name), type)) return true;
      offset += length;
    }
  }
}

}  // namespace hostlens::platform::linux_host
