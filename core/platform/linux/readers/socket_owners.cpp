#include "platform/linux/readers/socket_owners.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "platform/linux/readers/proc_files.h"

namespace hostlens::platform::linux_host {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Inode to owner; 0 until an owner is found.
using OwnerTable = std::unordered_map<std::uint64_t, std::uint32_t>;

std::optional<std::uint32_t> pid_of_entry(std::string_view name) {
  if (name.empty() ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto value = parse_u64(name);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

DirPtr open_descriptor_dir(int proc_dir, const char* pid_name) {
  const std::string path = std::string(pid_name) + "/fd";
  const int fd = ::openat(proc_dir, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) ::close(fd);
  return DirPtr(dir);
}

void record_process_sockets(DIR* descriptors, std::uint32_t pid, OwnerTable& owners) {
  const int dir_fd = ::dirfd(descriptors);
  // "socket:[" + 20 digits + "]" fits; longer links are not sockets.
  std::array<char, 64> link{};
  while (const dirent* entry = ::readdir(descriptors)) {
    if (entry->d_name[0] == '.') continue;
    const ssize_t length = ::readlinkat(dir_fd, entry->d_name, link.data(), link.size());
    if (length <= 0) continue;
    const auto inode =
        socket_inode_of_link(std::string_view(link.data(), static_cast<std::size_t>(length)));
    if (!inode) continue;
    const auto wanted = owners.find(*inode);
    if (wanted != owners.end() && (wanted->second == 0 || pid < wanted->second)) {
      wanted->second = pid;
    }
  }
}

}  // namespace

std::optional<std::uint64_t> socket_inode_of_link(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
  const std::string_view digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return parse_u64(digits);
}

std::unordered_map<std::uint64_t, std::uint32_t> find_socket_owners(
    std::span<const std::uint64_t> inodes) {
  OwnerTable owners;
  owners.reserve(inodes.size());
  for (const std::uint64_t inode : inodes) {
    if (inode != 0) owners.emplace(inode, 0);
  }
  if (owners.empty()) return owners;

  const DirPtr proc(::opendir("/proc"));
  if (proc) {
    while (const dirent* entry = ::readdir(proc.get())) {
      const auto pid = pid_of_entry(entry->d_name);
      if (!pid) continue;
      const DirPtr descriptors = open_descriptor_dir(::dirfd(proc.get()), entry->d_name);
      if (descriptors) record_process_sockets(descriptors.get(), *pid, owners);
    }
  }
  std::erase_if(owners, [](const auto& owner) { return owner.second == 0; });
  return owners;
}

}  // namespace hostlens::platform::linux_host
