#include "platform/linux/readers/kernel_net_trace.h"

#include <bpf/bpf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <span>

#include "net_trace_bpf.skel.h"
#include "platform/linux/readers/silent_libbpf.h"

namespace hostlens::platform::linux_host {
namespace {

// The inode number the kernel gives its initial pid namespace.
// see: include/linux/proc_ns.h PROC_PID_INIT_INO
constexpr ino_t kInitialPidNamespaceInode = 0xEFFFFFFC;

// The kernel hands over each processor's value at an 8-byte stride.
// see: kernel/bpf/arraymap.c bpf_percpu_array_copy(): round_up(value_size, 8) per CPU
static_assert(sizeof(net_trace_pending) % 8 == 0);

// Keys taken out of a count map per system call.
constexpr std::size_t kKeysPerBatch = 512;

struct SkeletonDeleter {
  void operator()(net_trace_bpf* skeleton) const { net_trace_bpf__destroy(skeleton); }
};

// The runs of the program that the kernel skipped because it was already
// running on that processor (an interrupt on top of a send).
// see: bpf_prog_info.recursion_misses (kernel 5.12); raw tracepoints count it since 6.1
std::uint64_t skipped_runs(const bpf_program* program) {
  bpf_prog_info info{};
  __u32 length = sizeof(info);
  if (bpf_obj_get_info_by_fd(bpf_program__fd(program), &info, &length) != 0) return 0;
  return info.recursion_misses;
}

}  // namespace

std::variant<std::unique_ptr<KernelNetTrace>, int> KernelNetTrace::attach(
    std::uint32_t keys_per_map) {
  silence_libbpf();
  // Process ids are reported as this process's pid namespace numbers them.
  // see: bpf-helpers(7) bpf_get_ns_current_pid_tgid() (5.7): the namespace's nsfs dev and inode
  struct stat namespace_file {};
  if (::stat("/proc/self/ns/pid", &namespace_file) != 0) return errno;
  // see: per-CPU maps keep a value for every possible CPU, /sys/devices/system/cpu/possible
  const int processors = libbpf_num_possible_cpus();
  if (processors <= 0) return -processors;

  std::unique_ptr<net_trace_bpf, SkeletonDeleter> skeleton(net_trace_bpf__open());
  if (!skeleton) return errno;
  skeleton->rodata->reader_in_initial_pidns = namespace_file.st_ino == kInitialPidNamespaceInode;
  skeleton->rodata->reader_pidns_dev = namespace_file.st_dev;
  skeleton->rodata->reader_pidns_ino = namespace_file.st_ino;
  for (bpf_map* key_sums : {skeleton->maps.key_sums_0, skeleton->maps.key_sums_1}) {
    if (const int error = bpf_map__set_max_entries(key_sums, keys_per_map); error != 0) {
      return -error;
    }
  }
  if (const int error = net_trace_bpf__load(skeleton.get()); error != 0) {
    return -error;
  }
  if (const int error = net_trace_bpf__attach(skeleton.get()); error != 0) {
    return -error;
  }
  return std::unique_ptr<KernelNetTrace>(new KernelNetTrace(skeleton.release(), processors));
}

KernelNetTrace::KernelNetTrace(net_trace_bpf* skeleton, int processors)
    : skeleton_(skeleton),
      processors_(processors),
      pending_(static_cast<std::size_t>(processors)),
      keys_(kKeysPerBatch),
      shares_(kKeysPerBatch * static_cast<std::size_t>(processors)) {}

KernelNetTrace::~KernelNetTrace() {
  net_trace_bpf__destroy(skeleton_);
}

void KernelNetTrace::detach() {
  net_trace_bpf__detach(skeleton_);
}

int KernelNetTrace::take_counts(CountCallback callback, void* context, bool everything) {
  if (!everything) {
    bool added = false;
    if (const int error = count_anything_added(generation_, added); error != 0) return error;
    if (!added) return 0;
  }
  const int filled = generation_;
  if (const int error = swap_generation(); error != 0) return error;
  const int taken = empty_generation(filled, callback, context);
  if (taken != 0 || !everything) return taken;
  return empty_generation(generation_, callback, context);
}

int KernelNetTrace::pending_sums_fd(int generation) const {
  return bpf_map__fd(generation == 0 ? skeleton_->maps.pending_0 : skeleton_->maps.pending_1);
}

int KernelNetTrace::key_sums_fd(int generation) const {
  return bpf_map__fd(generation == 0 ? skeleton_->maps.key_sums_0 : skeleton_->maps.key_sums_1);
}

int KernelNetTrace::swap_generation() {
  const int next = 1 - generation_;
  const __u32 slot = 0;
  const int pending_sums = pending_sums_fd(next);
  const int key_sums = key_sums_fd(next);
  // The kernel returns from each update only once every run of the program
  // that could still see the old map has ended. The pending sums go first:
  // a run that still adds to the old ones moves them into the old map of
  // all keys, which is swapped out after it.
  // see: kernel 4.20 maybe_wait_bpf_programs(): a map-in-map update waits out RCU readers
  if (bpf_map_update_elem(bpf_map__fd(skeleton_->maps.active_pending), &slot, &pending_sums,
                          BPF_ANY) != 0 ||
      bpf_map_update_elem(bpf_map__fd(skeleton_->maps.active_key_sums), &slot, &key_sums,
                          BPF_ANY) != 0) {
    return -errno;
  }
  generation_ = next;
  return 0;
}

// Whether the program added anything to the generation since it was last
// emptied. Each run that counts leaves its processor's pending sum with at
// least one event, and only the reader, emptying a generation swapped out,
// sets the events back to 0: pending sums without events mean that no run
// counted into this generation, whose map of all keys is then empty too. A
// run that counts after the look is taken by the next take. Swapping a
// generation out waits for the kernel's readers twice, so an idle host
// spares it.
int KernelNetTrace::count_anything_added(int generation, bool& added) {
  const int map_fd = pending_sums_fd(generation);
  for (const __u32 direction : {NET_TRACE_SEND, NET_TRACE_RECEIVE}) {
    if (bpf_map_lookup_elem(map_fd, &direction, pending_.data()) != 0) return -errno;
    if (std::any_of(pending_.begin(), pending_.end(),
                    [](const net_trace_pending& sum) { return sum.events != 0; })) {
      added = true;
      return 0;
    }
  }
  added = false;
  return 0;
}

int KernelNetTrace::empty_generation(int generation, CountCallback callback, void* context) {
  if (const int error = empty_pending_sums(pending_sums_fd(generation), callback, context);
      error != 0) {
    return error;
  }
  return empty_key_sums(key_sums_fd(generation), callback, context);
}

int KernelNetTrace::empty_pending_sums(int map_fd, CountCallback callback, void* context) {
  for (const __u32 direction : {NET_TRACE_SEND, NET_TRACE_RECEIVE}) {
    if (bpf_map_lookup_elem(map_fd, &direction, pending_.data()) != 0) return -errno;
    for (const net_trace_pending& sum : pending_) {
      // A process outside the reader's namespace has no id to count it
      // under.
      if (sum.events != 0 && sum.key.pid != 0) callback(context, NetTraceCount{sum.key, sum.bytes});
    }
    std::fill(pending_.begin(), pending_.end(), net_trace_pending{});
    if (bpf_map_update_elem(map_fd, &direction, pending_.data(), BPF_ANY) != 0) return -errno;
  }
  return 0;
}

int KernelNetTrace::empty_key_sums(int map_fd, CountCallback callback, void* context) {
  // The kernel's place in the map between two batches.
  // see: BPF_MAP_LOOKUP_AND_DELETE_BATCH (5.6): the last batch comes back with ENOENT
  std::uint64_t resume_at = 0;
  std::uint64_t next = 0;
  for (bool first = true;; first = false) {
    __u32 taken = kKeysPerBatch;
    const int result = bpf_map_lookup_and_delete_batch(
        map_fd, first ? nullptr : &resume_at, &next, keys_.data(), shares_.data(), &taken, nullptr);
    for (std::size_t i = 0; i < taken; ++i) {
      const std::span shares(shares_.data() + i * static_cast<std::size_t>(processors_),
                             static_cast<std::size_t>(processors_));
      callback(context, NetTraceCount{keys_[i], std::accumulate(shares.begin(), shares.end(),
                                                                std::uint64_t{0})});
    }
    if (result == -ENOENT) return 0;  // the map is empty now
    if (result != 0) return result;
    resume_at = next;
  }
}

std::uint64_t KernelNetTrace::lost_updates() const {
  const std::uint64_t failed = __atomic_load_n(&skeleton_->bss->failed_updates, __ATOMIC_RELAXED);
  return failed + skipped_runs(skeleton_->progs.count_send) +
         skipped_runs(skeleton_->progs.count_receive);
}

}  // namespace hostlens::platform::linux_host
