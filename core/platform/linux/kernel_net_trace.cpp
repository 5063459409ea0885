#include "platform/linux/kernel_net_trace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "net_trace_bpf.skel.h"

namespace hostlens::platform::linux_host {
namespace {

// libbpf reports its own progress and failures on standard error; the trace
// reports its failures itself, so libbpf stays silent.
void silence_libbpf() {
  static std::once_flag once;
  std::call_once(once, [] { libbpf_set_print(nullptr); });
}

// The inode number the kernel gives its initial pid namespace.
constexpr ino_t kInitialPidNamespaceInode = 0xEFFFFFFC;

win::DWORD code_for_load_failure(int error_number) {
  switch (error_number) {
    case EPERM:
    case EACCES: return win::ERROR_ACCESS_DENIED;
    case ENOMEM: return win::ERROR_NOT_ENOUGH_MEMORY;
    default: return win::ERROR_NOT_SUPPORTED;  // no BPF, BTF, helper or tracepoint
  }
}

struct SkeletonDeleter {
  void operator()(net_trace_bpf* skeleton) const { net_trace_bpf__destroy(skeleton); }
};

}  // namespace

std::variant<std::unique_ptr<KernelNetTrace>, win::DWORD> KernelNetTrace::attach() {
  silence_libbpf();
  // Process ids are reported as this process's pid namespace numbers them.
  struct stat namespace_file {};
  if (::stat("/proc/self/ns/pid", &namespace_file) != 0) return win::ERROR_NOT_SUPPORTED;

  std::unique_ptr<net_trace_bpf, SkeletonDeleter> skeleton(net_trace_bpf__open());
  if (!skeleton) return code_for_load_failure(errno);
  skeleton->rodata->reader_in_initial_pidns = namespace_file.st_ino == kInitialPidNamespaceInode;
  skeleton->rodata->reader_pidns_dev = namespace_file.st_dev;
  skeleton->rodata->reader_pidns_ino = namespace_file.st_ino;
  if (const int error = net_trace_bpf__load(skeleton.get()); error != 0) {
    return code_for_load_failure(-error);
  }
  if (const int error = net_trace_bpf__attach(skeleton.get()); error != 0) {
    return code_for_load_failure(-error);
  }
  return std::unique_ptr<KernelNetTrace>(new KernelNetTrace(skeleton.release()));
}

KernelNetTrace::~KernelNetTrace() {
  net_trace_bpf__destroy(skeleton_);
}

void KernelNetTrace::detach() {
  net_trace_bpf__detach(skeleton_);
}

int KernelNetTrace::ring_buffer_fd() const {
  return bpf_map__fd(skeleton_->maps.events);
}

std::unique_ptr<NetTraceReader> NetTraceReader::open(int ring_buffer_fd, RecordCallback callback,
                                                     void* context) {
  std::unique_ptr<NetTraceReader> reader(new NetTraceReader(callback, context));
  reader->ring_ =
      ring_buffer__new(ring_buffer_fd, &NetTraceReader::on_sample, reader.get(), nullptr);
  if (reader->ring_ == nullptr) return nullptr;
  return reader;
}

NetTraceReader::~NetTraceReader() {
  ring_buffer__free(ring_);
}

int NetTraceReader::drain(int timeout_ms) {
  // Records are written without a wakeup, so the wait mostly runs to its
  // end; the records are then taken whether or not it was woken.
  const int polled = ring_buffer__poll(ring_, timeout_ms);
  if (polled < 0 && polled != -EINTR) return polled;
  const int consumed = ring_buffer__consume(ring_);
  return consumed < 0 ? consumed : 0;
}

int NetTraceReader::on_sample(void* reader, void* data, std::size_t size) {
  if (size < sizeof(net_trace_record)) return 0;
  net_trace_record record;
  std::memcpy(&record, data, sizeof(record));
  const auto* self = static_cast<NetTraceReader*>(reader);
  self->callback_(self->context_, record);
  return 0;
}

}  // namespace hostlens::platform::linux_host
