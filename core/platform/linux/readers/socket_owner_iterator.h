// The socket owners from a BPF iterator over the descriptors of the
// processes in the reader's pid namespace (socket_owners.bpf.c, embedded in
// the module): one read gives every TCP and UDP socket descriptor of every
// process, with none of the per-descriptor system calls of the /proc pass.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/linux/readers/socket_owner_record.h"
#include "platform/linux/readers/socket_owners.h"
#include "platform/linux/readers/unique_fd.h"

namespace hostlens::platform::linux_host {

class SocketOwnerIterator {
 public:
  // Loads the program and makes the link that iterators are made from. On
  // failure, the errno of the cause: EPERM without CAP_BPF and CAP_PERFMON
  // (or CAP_SYS_ADMIN), ENOMEM when memory runs out, anything else on a
  // kernel without the support it needs. Takes tens to hundreds of
  // milliseconds, most of them parsing the kernel's BTF.
  // see: capabilities(7): CAP_BPF and CAP_PERFMON since Linux 5.8, CAP_SYS_ADMIN before
  static std::variant<std::unique_ptr<SocketOwnerIterator>, int> load();

  // One run of the iterator on the calling thread: every record, the
  // processes in ascending pid order. 0 or the errno of the failure. Any
  // number of threads may read at once; nothing is changed by a read.
  int read(std::vector<socket_owner_record>& records) const;

 private:
  explicit SocketOwnerIterator(UniqueFd link) : link_(std::move(link)) {}

  // The kernel's link of the loaded program, which keeps the program
  // loaded; nothing of libbpf outlives the load, so a forked child shares
  // no user-space state with its parent here, only this descriptor.
  UniqueFd link_;
};

// The owners from one run of the iterator: the lowest pid of each socket's
// holders.
class IteratedSocketOwners final : public SocketOwners {
 public:
  explicit IteratedSocketOwners(std::span<const socket_owner_record> records);

  // Everything was read by the run: nothing more to find.
  int look_for(std::span<const std::uint64_t> /*inodes*/) override { return 0; }
  std::uint32_t owner_of(std::uint64_t inode) const override;

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> owners_;
};

}  // namespace hostlens::platform::linux_host
