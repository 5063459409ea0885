#include "platform/linux/readers/socket_owners.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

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

// Calls found(inode) for each descriptor of the process that is a socket,
// until it returns false. 0 or the errno of a resource failure; a process
// that has ended or refuses has no descriptors here.
template <class Found>
int read_socket_descriptors(int proc_fd, std::uint32_t pid, std::span<std::byte> entries,
                            Found&& found) {
  const UniqueFd descriptors(
      ::openat(proc_fd, descriptor_dir_path(pid).data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptors.valid()) return is_resource_exhaustion(errno) ? errno : 0;
  // One byte more than the longest socket link, so that a longer link,
  // which is no socket, shows as filling the buffer.
  // see: readlink(2): a longer target is cut to the buffer silently, with no error
  std::array<char, kLongestSocketLink + 1> link{};
  int failure = 0;
  const bool listed = for_each_directory_entry(
      descriptors.get(), entries, [&](std::string_view name, unsigned char type) {
        // see: getdents(2): d_type may be DT_UNKNOWN where the file system does not fill it
        if (type != DT_LNK && type != DT_UNKNOWN) return true;  // "." and ".."
        const ssize_t length =
            ::readlinkat(descriptors.get(), name.data(), link.data(), link.size());
        if (length < 0) {
          if (is_resource_exhaustion(errno)) failure = errno;
          // The right to read one link is the right to read them all; a
          // descriptor closed meanwhile is no socket.
          // see: proc(5) /proc/[pid]/fd: readlink is guarded by a PTRACE_MODE_READ_FSCREDS check
          return failure == 0 && errno != EACCES && errno != EPERM;
        }
        if (static_cast<std::size_t>(length) == link.size()) return true;
        const auto inode =
            socket_inode_of_link(std::string_view(link.data(), static_cast<std::size_t>(length)));
        return !inode || found(*inode);
      });
  if (!listed && is_resource_exhaustion(errno)) return errno;
  return failure;
}

// Whether the pid is a process, as /proc lists them, and not another
// thread of one: /proc/<tid>/fd shows its group's descriptors too.
// see: proc(5) /proc/[tid]: there for every thread, though readdir of /proc lists leaders only
bool is_process(int proc_fd, std::uint32_t pid) {
  std::array<char, 24> path{};
  std::memcpy(std::to_chars(path.data(), path.data() + 10, pid).ptr, "/status", 8);
  const auto status = read_file_at(proc_fd, path.data());
  return status && listing_number(*status, "Tgid") == pid;
}

UniqueFd open_proc_directory() {
  return UniqueFd(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

std::optional<std::uint64_t> socket_inode_of_link(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
  const std::string_view digits = link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1);
  if (!is_digits(digits)) return std::nullopt;
  return parse_u64(digits);
}

bool is_resource_exhaustion(int error_number) {
  return error_number == EMFILE || error_number == ENFILE || error_number == ENOMEM;
}

SocketOwnerScan::SocketOwnerScan(std::uint32_t below)
    : below_(below), entries_(kEntriesBufferSize) {}

int SocketOwnerScan::look_for(std::span<const std::uint64_t> inodes) {
  missing_.clear();
  missing_.reserve(inodes.size());
  owners_.reserve(owners_.size() + inodes.size());
  for (const std::uint64_t inode : inodes) {
    if (inode != 0 && !owners_.contains(inode)) missing_.insert(inode);
  }
  if (missing_.empty() || failure_ != 0) return failure_;
  if (!pids_) failure_ = list_processes();
  while (failure_ == 0 && !missing_.empty() && next_ < pids_->size()) {
    const std::uint32_t pid = (*pids_)[next_++];
    failure_ = read_socket_descriptors(proc_.get(), pid, entries_, [&](std::uint64_t inode) {
      if (owners_.try_emplace(inode, pid).second) missing_.erase(inode);
      return true;
    });
  }
  return failure_;
}

std::uint32_t SocketOwnerScan::owner_of(std::uint64_t inode) const {
  const auto owner = owners_.find(inode);
  return owner == owners_.end() ? 0 : owner->second;
}

int SocketOwnerScan::sockets_of(std::uint32_t pid, std::unordered_set<std::uint64_t>& inodes) {
  if (const int failure = open_proc(); failure != 0 || !proc_.valid()) return failure;
  if (!is_process(proc_.get(), pid)) return 0;
  return read_socket_descriptors(proc_.get(), pid, entries_, [&](std::uint64_t inode) {
    inodes.insert(inode);
    return true;
  });
}

// Without /proc no process can be read, which leaves every socket without
// an owner; only running out of descriptors or memory is a failure.
int SocketOwnerScan::open_proc() {
  if (proc_.valid()) return 0;
  proc_ = open_proc_directory();
  return proc_.valid() || !is_resource_exhaustion(errno) ? 0 : errno;
}

int SocketOwnerScan::list_processes() {
  ++t_passes;
  pids_.emplace();
  if (const int failure = open_proc(); failure != 0 || !proc_.valid()) return failure;
  const bool listed =
      for_each_directory_entry(proc_.get(), entries_, [&](std::string_view name, unsigned char) {
        if (const auto pid = pid_of_entry(name); pid && *pid < below_) pids_->push_back(*pid);
        return true;
      });
  if (!listed && is_resource_exhaustion(errno)) return errno;
  std::sort(pids_->begin(), pids_->end());
  return 0;
}

ProcessSocketOwners::ProcessSocketOwners(std::uint32_t pid) : pid_(pid), lower_pids_(pid) {}

int ProcessSocketOwners::look_for(std::span<const std::uint64_t> inodes) {
  if (!held_) {
    held_.emplace();
    if (const int failure = lower_pids_.sockets_of(pid_, *held_); failure != 0) {
      held_.reset();
      return failure;
    }
  }
  std::vector<std::uint64_t> held_of_these;
  for (const std::uint64_t inode : inodes) {
    if (held_->contains(inode)) held_of_these.push_back(inode);
  }
  return lower_pids_.look_for(held_of_these);
}

std::uint32_t ProcessSocketOwners::owner_of(std::uint64_t inode) const {
  if (!held_ || !held_->contains(inode)) return 0;
  const std::uint32_t lower = lower_pids_.owner_of(inode);
  return lower != 0 ? lower : pid_;
}

int holds_sockets(std::uint32_t pid, bool& holds) {
  holds = false;
  const UniqueFd proc = open_proc_directory();
  if (!proc.valid()) return is_resource_exhaustion(errno) ? errno : 0;
  if (!is_process(proc.get(), pid)) return 0;
  // A few entries at a time: the first socket ends the listing.
  std::array<std::byte, 1024> entries{};
  return read_socket_descriptors(proc.get(), pid, entries, [&](std::uint64_t) {
    holds = true;
    return false;
  });
}

bool proc_numbers_processes_as_the_caller_does() {
  std::array<char, 16> self{};
  const ssize_t length = ::readlink("/proc/self", self.data(), self.size());
  if (length <= 0 || static_cast<std::size_t>(length) == self.size()) return false;
  return parse_u64(std::string_view(self.data(), static_cast<std::size_t>(length))) ==
         static_cast<std::uint64_t>(::getpid());
}

std::uint64_t socket_owner_passes_on_this_thread() {
  return t_passes;
}

std::unordered_map<std::uint64_t, std::uint32_t> find_socket_owners(
    std::span<const std::uint64_t> inodes) {
  SocketOwnerScan scan;
  (void)scan.look_for(inodes);
  std::unordered_map<std::uint64_t, std::uint32_t> owners;
  for (const std::uint64_t inode : inodes) {
    if (const std::uint32_t pid = scan.owner_of(inode); pid != 0) owners.emplace(inode, pid);
  }
  return owners;
}

}  // namespace hostlens::platform::linux_host
