// The kernel half of the event-trace stand-in: the eBPF program that counts
// socket sends and receives in the kernel (net_trace.bpf.c, embedded in the
// module), and the reading end of its counts.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "platform/linux/readers/net_trace_record.h"

struct net_trace_bpf;

namespace hostlens::platform::linux_host {

// The bytes one process sent or received on sockets of one family and
// protocol since the counts were last taken.
struct NetTraceCount {
  net_trace_key key;
  std::uint64_t bytes;
};

class KernelNetTrace {
 public:
  using CountCallback = void (*)(void* context, const NetTraceCount& count);

  // Loads the program, with count maps of `keys_per_map` keys, and attaches
  // it to both tracepoints. On failure, the errno of the cause: EPERM or
  // EACCES without the privilege to load it, ENOMEM when memory runs out,
  // anything else on a kernel without the support it needs.
  static std::variant<std::unique_ptr<KernelNetTrace>, int> attach(
      std::uint32_t keys_per_map = NET_TRACE_MAX_KEYS);

  KernelNetTrace(const KernelNetTrace&) = delete;
  KernelNetTrace& operator=(const KernelNetTrace&) = delete;
  ~KernelNetTrace();

  // Detaches the program; the counts it made stay to be taken.
  void detach();

  // Takes the sums made since the last call out of the kernel and passes
  // each to the callback: one pass over the maps of one generation, however
  // many sends there were. A key may come more than once. With
  // `everything`, for a detached program, also takes what runs still in
  // flight at the detach added. 0 or a negative errno. Called from one
  // thread at a time. A take that finds nothing added since the last one
  // costs two reads.
  int take_counts(CountCallback callback, void* context, bool everything = false);

  // The sends and receives the program could not count: updates of a full
  // count map, and runs the kernel skipped because the program was already
  // running on that processor.
  std::uint64_t lost_updates() const;

 private:
  KernelNetTrace(net_trace_bpf* skeleton, int processors);
  int pending_sums_fd(int generation) const;
  int key_sums_fd(int generation) const;
  int swap_generation();
  int count_anything_added(int generation, bool& added);
  int empty_generation(int generation, CountCallback callback, void* context);
  int empty_pending_sums(int map_fd, CountCallback callback, void* context);
  int empty_key_sums(int map_fd, CountCallback callback, void* context);

  net_trace_bpf* skeleton_;
  int processors_;
  int generation_ = 0;                      // the maps the program adds into, 0 or 1
  std::vector<net_trace_pending> pending_;  // one per processor
  std::vector<net_trace_key> keys_;
  std::vector<std::uint64_t> shares_;  // one per processor for each key
};

}  // namespace hostlens::platform::linux_host
