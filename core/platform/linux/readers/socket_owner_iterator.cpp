#include "platform/linux/readers/socket_owner_iterator.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/linux/readers/silent_libbpf.h"
#include "socket_owners_bpf.skel.h"

namespace hostlens::platform::linux_host {
namespace {

// The kernel hands a read at most its own buffer's worth of records (8
// pages); a larger request only costs memory.
// see: kernel/bpf/bpf_iter.c bpf_seq_read(): a buffer of PAGE_SIZE << 3 per read
constexpr std::size_t kRecordsPerRead = 4096;

struct SkeletonDeleter {
  void operator()(socket_owners_bpf* skeleton) const { socket_owners_bpf__destroy(skeleton); }
};

struct LinkDeleter {
  void operator()(bpf_link* link) const { bpf_link__destroy(link); }
};

}  // namespace

std::variant<std::unique_ptr<SocketOwnerIterator>, int> SocketOwnerIterator::load() {
  silence_libbpf();
  std::unique_ptr<socket_owners_bpf, SkeletonDeleter> skeleton(socket_owners_bpf__open());
  if (!skeleton) return errno;
  if (const int error = socket_owners_bpf__load(skeleton.get()); error != 0) return -error;
  const std::unique_ptr<bpf_link, LinkDeleter> link(
      bpf_program__attach_iter(skeleton->progs.socket_owners, nullptr));
  if (!link) return errno;
  // A descriptor of its own keeps the link, and through it the program,
  // once libbpf's objects are gone.
  UniqueFd kept(::fcntl(bpf_link__fd(link.get()), F_DUPFD_CLOEXEC, 0));
  if (!kept.valid()) return errno;
  return std::unique_ptr<SocketOwnerIterator>(new SocketOwnerIterator(std::move(kept)));
}

int SocketOwnerIterator::read(std::vector<socket_owner_record>& records) const {
  records.clear();
  // The iterator walks the pid namespace of the task that makes it, and
  // the program numbers processes as the reading task's namespace does:
  // both are the calling thread.
  // see: kernel/bpf/task_iter.c: the iterator walks task_active_pid_ns(current) at creation
  const UniqueFd iterator(bpf_iter_create(link_.get()));
  if (!iterator.valid()) return errno;
  std::size_t filled_bytes = 0;
  for (;;) {
    records.resize(filled_bytes / sizeof(socket_owner_record) + kRecordsPerRead);
    auto* free_space = reinterpret_cast<char*>(records.data()) + filled_bytes;
    const std::size_t free_bytes = records.size() * sizeof(socket_owner_record) - filled_bytes;
    const ssize_t got = ::read(iterator.get(), free_space, free_bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      records.clear();
      return errno;
    }
    if (got == 0) break;
    filled_bytes += static_cast<std::size_t>(got);
  }
  // Each record is written whole; a run never ends inside one.
  // see: bpf_seq_read(): an object that overflows the buffer is dropped and shown next read
  records.resize(filled_bytes / sizeof(socket_owner_record));
  return 0;
}

IteratedSocketOwners::IteratedSocketOwners(std::span<const socket_owner_record> records) {
  owners_.reserve(records.size());
  for (const socket_owner_record& record : records) {
    const auto [owner, added] = owners_.try_emplace(record.inode, record.pid);
    if (!added) owner->second = std::min(owner->second, record.pid);
  }
}

std::uint32_t IteratedSocketOwners::owner_of(std::uint64_t inode) const {
  const auto owner = owners_.find(inode);
  return owner == owners_.end() ? 0 : owner->second;
}

}  // namespace hostlens::platform::linux_host
