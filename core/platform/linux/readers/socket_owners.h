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

// One pass over the processes' descriptors, in ascending pid order, taken
// only as far as the inodes asked for so far need: the first process met
// that holds a socket is the lowest pid holding it. Every socket met on the
// way is remembered, so a later question about other inodes is answered
// from what was read and goes on from where the pass stopped; no process
// is read twice. Processes whose descriptors cannot be read are skipped.
class SocketOwnerScan {
 public:
  SocketOwnerScan();

  // Reads on until each of the inodes has an owner or every process has
  // been read. 0 is no socket's inode and is never looked for.
  void look_for(std::span<const std::uint64_t> inodes);

  // The lowest pid holding the socket, among the processes read so far; 0
  // when none of them does.
  std::uint32_t owner_of(std::uint64_t inode) const;

 private:
  void list_processes();
  void read_process(std::uint32_t pid);

  UniqueFd proc_;
  std::vector<std::byte> entries_;                  // the getdents64 buffer
  std::optional<std::vector<std::uint32_t>> pids_;  // ascending, listed at the first need
  std::size_t next_ = 0;
  std::unordered_map<std::uint64_t, std::uint32_t> owners_;
  std::unordered_set<std::uint64_t> missing_;  // asked for and not found yet
};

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
