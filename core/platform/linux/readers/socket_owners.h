// Which process holds each socket, from the descriptors listed under
// /proc/<pid>/fd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/linux/readers/unique_fd.h"

namespace hostlens::platform::linux_host {

// The owners of sockets, by inode: the lowest pid holding each.
class SocketOwners {
 public:
  virtual ~SocketOwners() = default;

  // Finds the owners of the inodes. 0 is no socket's inode and is never
  // looked for. Returns 0, or the errno of a failure that leaves the owners
  // unknown: the process is out of descriptors or memory (EMFILE, ENFILE,
  // ENOMEM). A process whose descriptors cannot be read, or that ends
  // meanwhile, is skipped: that is no failure.
  virtual int look_for(std::span<const std::uint64_t> inodes) = 0;

  // The lowest pid holding the socket among the processes read; 0 when
  // none of them does.
  virtual std::uint32_t owner_of(std::uint64_t inode) const = 0;
};

// Failures that say the caller ran out of something, not that a process
// refused or went away.
bool is_resource_exhaustion(int error_number);

// One pass over the processes' descriptors, in ascending pid order, taken
// only as far as the inodes asked for so far need: the first process met
// that holds a socket is the lowest pid holding it. Every socket met on the
// way is remembered, so a later question about other inodes is answered
// from what was read and goes on from where the pass stopped; no process
// is read twice. Processes whose descriptors cannot be read are skipped.
// With a bound, only the processes below it are read.
class SocketOwnerScan final : public SocketOwners {
 public:
  explicit SocketOwnerScan(std::uint32_t below = UINT32_MAX);

  // Reads on until each of the inodes has an owner or every process has
  // been read.
  int look_for(std::span<const std::uint64_t> inodes) override;
  std::uint32_t owner_of(std::uint64_t inode) const override;

  // The socket inodes of one process's descriptors, read apart from the
  // pass; none when they cannot be read, or when the pid is another thread
  // of a process. 0 or the errno of a resource failure.
  int sockets_of(std::uint32_t pid, std::unordered_set<std::uint64_t>& inodes);

 private:
  int open_proc();
  int list_processes();

  std::uint32_t below_;
  UniqueFd proc_;
  std::vector<std::byte> entries_;                  // the getdents64 buffer
  std::optional<std::vector<std::uint32_t>> pids_;  // ascending, listed at the first need
  std::size_t next_ = 0;
  int failure_ = 0;  // the resource failure that ended the pass
  std::unordered_map<std::uint64_t, std::uint32_t> owners_;
  std::unordered_set<std::uint64_t> missing_;  // asked for and not found yet
};

// The owners of one process's sockets, and of no other: a socket of pid P
// is owned by P unless a lower pid holds it too, so only P's descriptors
// and those of the processes below P need a look, and only for P's own
// sockets. Any other socket shows no owner.
class ProcessSocketOwners final : public SocketOwners {
 public:
  explicit ProcessSocketOwners(std::uint32_t pid);

  int look_for(std::span<const std::uint64_t> inodes) override;
  std::uint32_t owner_of(std::uint64_t inode) const override;

 private:
  std::uint32_t pid_;
  SocketOwnerScan lower_pids_;
  std::optional<std::unordered_set<std::uint64_t>> held_;  // read at the first need
};

// Whether the pid is a process (not another thread of one) holding at
// least one socket descriptor; its descriptors are read only as far as the
// first socket. 0 or the errno of a resource failure.
int holds_sockets(std::uint32_t pid, bool& holds);

// Whether /proc belongs to the caller's pid namespace, so that its pids
// are those the caller knows: not so in a new pid namespace that kept the
// /proc of the old one.
// see: pid_namespaces(7): /proc shows the pid namespace of the process that mounted it
bool proc_numbers_processes_as_the_caller_does();

// The passes over /proc begun on the calling thread so far.
std::uint64_t socket_owner_passes_on_this_thread();

// Socket inode to the lowest pid with a descriptor of it, from a pass of
// its own. Only the given inodes are looked for; an inode that no readable
// process holds is absent.
std::unordered_map<std::uint64_t, std::uint32_t> find_socket_owners(
    std::span<const std::uint64_t> inodes);

// The inode of a descriptor link text "socket:[12345]", or nullopt.
std::optional<std::uint64_t> socket_inode_of_link(std::string_view link);

}  // namespace hostlens::platform::linux_host
