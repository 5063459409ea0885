// The kernel half of the event-trace stand-in: the eBPF program that
// reports socket sends and receives (net_trace.bpf.c, embedded in the
// module), its ring buffers (one per processor), and their reading end.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "platform/linux/readers/net_trace_record.h"
#include "platform/linux/readers/unique_fd.h"

struct net_trace_bpf;
struct ring_buffer;

namespace hostlens::platform::linux_host {

class KernelNetTrace {
 public:
  // Loads the program and attaches it to both tracepoints. On failure, the
  // errno of the cause: EPERM or EACCES without the privilege to load it,
  // ENOMEM when memory runs out, anything else on a kernel without the
  // support it needs.
  static std::variant<std::unique_ptr<KernelNetTrace>, int> attach();

  KernelNetTrace(const KernelNetTrace&) = delete;
  KernelNetTrace& operator=(const KernelNetTrace&) = delete;
  ~KernelNetTrace();

  // Detaches the program; no record is written after this returns. The
  // records already written stay readable.
  void detach();
  std::vector<int> ring_buffer_fds() const;

 private:
  KernelNetTrace(net_trace_bpf* skeleton, std::vector<UniqueFd> rings)
      : skeleton_(skeleton), rings_(std::move(rings)) {}

  net_trace_bpf* skeleton_;
  std::vector<UniqueFd> rings_;
};

// Takes the records out of the ring buffers and passes each to a callback,
// ring after ring.
class NetTraceReader {
 public:
  using RecordCallback = void (*)(void* context, const net_trace_record& record);

  // Null with errno set when a ring buffer cannot be mapped.
  static std::unique_ptr<NetTraceReader> open(std::span<const int> ring_buffer_fds,
                                              RecordCallback callback, void* context);

  NetTraceReader(const NetTraceReader&) = delete;
  NetTraceReader& operator=(const NetTraceReader&) = delete;
  ~NetTraceReader();

  // Waits up to the timeout (less when a writer wakes the reader early),
  // then passes on every record waiting. 0 or a negative errno.
  int drain(int timeout_ms);

 private:
  NetTraceReader(RecordCallback callback, void* context) : callback_(callback), context_(context) {}
  static int on_sample(void* reader, void* data, std::size_t size);

  RecordCallback callback_;
  void* context_;
  ring_buffer* ring_ = nullptr;
};

}  // namespace hostlens::platform::linux_host
