#include "platform/linux/readers/socket_owners.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>

#include "platform/linux/readers/directory_entries.h"
#include "platform/linux/readers/proc_files.h"

namespace hostlens::platform::linux_host {
namespace {

// Large enough for the descriptor list of a busy process in a few calls.
constexpr std::size_t kEntriesBufferSize = std::size_t{64} * 1024;

// "socket:[" + the 20 digits of the largest inode + "]".
constexpr std::size_t kLongestSocketLink = 29;

thread_local std::uint64_t t_passes = 0;

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint32_t> pid_of_entry(std::string_view name) {
  if (!is_digits(name)) return std::nullopt;
  const auto value = parse_u64(name);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// "<pid>/fd", relative to /proc.
std::array<char, 16> descriptor_dir_path(std::uint32_t pid) {
  std::array<char, 16> path{};
  char* end = std::to_chars(path.data(), path.data() + 10, pid).ptr;
  std::memcpy(end, "/fd", 4);
  return path;
}

}  // namespace

std::optional<std::uint64_t> socket_inode_of_link(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
  const std::string_view digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
  if (!is_digits(digits)) return std::nullopt;
  return parse_u64(digits);
}

SocketOwnerScan::SocketOwnerScan() : entries_(kEntriesBufferSize) {}

void SocketOwnerScan::look_for(std::span<const std::uint64_t> inodes) {
  missing_.clear();
  missing_.reserve(inodes.size());
  owners_.reserve(owners_.size() + inodes.size());
  for (const std::uint64_t inode : inodes) {
    if (inode != 0 && !owners_.contains(inode)) missing_.insert(inode);
  }
  if (missing_.empty()) return;
  if (!pids_) list_processes();
  while (!missing_.empty() && next_ < pids_->size()) read_process((*pids_)[next_++]);
}

std::uint32_t SocketOwnerScan::owner_of(std::uint64_t inode) const {
  const auto owner = owners_.find(inode);
  return owner == owners_.end() ? 0 : owner->second;
}

void SocketOwnerScan::list_processes() {
  ++t_passes;
  pids_.emplace();
  proc_ = UniqueFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc_.valid()) return;
  for_each_directory_entry(proc_.get(), entries_, [&](std::string_view name, unsigned char) {
    if (const auto pid = pid_of_entry(name)) pids_->push_back(*pid);
    return true;
  });
  std::sort(pids_->begin(), pids_->end());
}

void SocketOwnerScan::read_process(std::uint32_t pid) {
  const UniqueFd descriptors(
      ::openat(proc_.get(), descriptor_dir_path(pid).data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptors.valid()) return;
  // One byte more than the longest socket link, so that a longer link,
  // which is no socket, shows as filling the buffer.
  std::array<char, kLongestSocketLink + 1> link{};
  for_each_directory_entry(
      descriptors.get(), entries_, [&](std::string_view name, unsigned char type) {
        if (type != DT_LNK && type != DT_UNKNOWN) return true;  // "." and ".."
        const ssize_t length =
            ::readlinkat(descriptors.get(), name.data(), link.data(), link.size());
        // The right to read one link is the right to read them all.
        if (length < 0) return errno != EACCES && errno != EPERM;
        if (static_cast<std::size_t>(length) == link.size()) return true;
        const auto inode =
            socket_inode_of_link(std::string_view(link.data(), static_cast<std::size_t>(length)));
        if (inode && owners_.try_emplace(*inode, pid).second) missing_.erase(*inode);
        return true;
      });
}

std::uint64_t socket_owner_passes_on_this_thread() {
  return t_passes;
}

std::unordered_map<std::uint64_t, std::uint32_t> find_socket_owners(
    std::span<const std::uint64_t> inodes) {
  SocketOwnerScan scan;
  scan.look_for(inodes);
  std::unordered_map<std::uint64_t, std::uint32_t> owners;
  for (const std::uint64_t inode : inodes) {
    if (const std::uint32_t pid = scan.owner_of(inode); pid != 0) owners.emplace(inode, pid);
  }
  return owners;
}

}  // namespace hostlens::platform::linux_host
