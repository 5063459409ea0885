#include "platform/linux/readers/kernel_net_trace.h"

#include <bpf/bpf.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "net_trace_bpf.skel.h"

namespace hostlens::platform::linux_host {
namespace {

// The inode number the kernel gives its initial pid namespace.
constexpr ino_t kInitialPidNamespaceInode = 0xEFFFFFFC;

// libbpf reports its own progress and failures on standard error; the trace
// reports its failures itself, so libbpf stays silent.
void silence_libbpf() {
  static std::once_flag once;
  std::call_once(once, [] { libbpf_set_print(nullptr); });
}

// A ring for each processor, stored in the program's map of rings.
std::variant<std::vector<UniqueFd>, int> create_rings(int rings_map, int processors) {
  std::vector<UniqueFd> rings;
  for (int processor = 0; processor < processors; ++processor) {
    UniqueFd ring(bpf_map_create(BPF_MAP_TYPE_RINGBUF, "net_trace_ring", 0, 0, NET_TRACE_RING_BYTES,
                                 nullptr));
    if (!ring.valid()) return errno;
    const int fd = ring.get();
    if (bpf_map_update_elem(rings_map, &processor, &fd, BPF_ANY) != 0) {
      return errno;
    }
    rings.push_back(std::move(ring));
  }
  return rings;
}

struct SkeletonDeleter {
  void operator()(net_trace_bpf* skeleton) const { net_trace_bpf__destroy(skeleton); }
};

}  // namespace

std::variant<std::unique_ptr<KernelNetTrace>, int> KernelNetTrace::attach() {
  silence_libbpf();
  // Process ids are reported as this process's pid namespace numbers them.
  struct stat namespace_file {};
  if (::stat("/proc/self/ns/pid", &namespace_file) != 0) return errno;
  const int processors = libbpf_num_possible_cpus();
  if (processors <= 0) return -processors;

  std::unique_ptr<net_trace_bpf, SkeletonDeleter> skeleton(net_trace_bpf__open());
  if (!skeleton) return errno;
  skeleton->rodata->reader_in_initial_pidns = namespace_file.st_ino == kInitialPidNamespaceInode;
  skeleton->rodata->reader_pidns_dev = namespace_file.st_dev;
  skeleton->rodata->reader_pidns_ino = namespace_file.st_ino;
  if (const int error =
          bpf_map__set_max_entries(skeleton->maps.rings, static_cast<__u32>(processors));
      error != 0) {
    return -error;
  }
  if (const int error = net_trace_bpf__load(skeleton.get()); error != 0) {
    return -error;
  }
  auto rings = create_rings(bpf_map__fd(skeleton->maps.rings), processors);
  if (const auto* error = std::get_if<int>(&rings)) return *error;
  if (const int error = net_trace_bpf__attach(skeleton.get()); error != 0) {
    return -error;
  }
  return std::unique_ptr<KernelNetTrace>(
      new KernelNetTrace(skeleton.release(), std::move(std::get<std::vector<UniqueFd>>(rings))));
}

KernelNetTrace::~KernelNetTrace() {
  net_trace_bpf__destroy(skeleton_);
}

void KernelNetTrace::detach() {
  net_trace_bpf__detach(skeleton_);
}

std::vector<int> KernelNetTrace::ring_buffer_fds() const {
  std::vector<int> fds;
  fds.reserve(rings_.size());
  for (const UniqueFd& ring : rings_) fds.push_back(ring.get());
  return fds;
}

std::unique_ptr<NetTraceReader> NetTraceReader::open(std::span<const int> ring_buffer_fds,
                                                     RecordCallback callback, void* context) {
  if (ring_buffer_fds.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  std::unique_ptr<NetTraceReader> reader(new NetTraceReader(callback, context));
  reader->ring_ =
      ring_buffer__new(ring_buffer_fds.front(), &NetTraceReader::on_sample, reader.get(), nullptr);
  if (reader->ring_ == nullptr) return nullptr;
  for (const int fd : ring_buffer_fds.subspan(1)) {
    const int error = ring_buffer__add(reader->ring_, fd, &NetTraceReader::on_sample, reader.get());
    if (error != 0) {
      errno = -error;
      return nullptr;
    }
  }
  return reader;
}

NetTraceReader::~NetTraceReader() {
  ring_buffer__free(ring_);
}

int NetTraceReader::drain(int timeout_ms) {
  // Records are written without a wakeup, so the wait mostly runs to its
  // end; the records of every ring are then taken whether or not it was
  // woken.
  const int polled = ring_buffer__poll(ring_, timeout_ms);
  if (polled < 0 && polled != -EINTR) return polled;
  const int consumed = ring_buffer__consume(ring_);
  return consumed < 0 ? consumed : 0;
}

int NetTraceReader::on_sample(void* reader, void* data, std::size_t size) {
  if (size < sizeof(net_trace_record)) return 0;
  net_trace_record record{};
  std::memcpy(&record, data, sizeof(record));
  const auto* self = static_cast<NetTraceReader*>(reader);
  self->callback_(self->context_, record);
  return 0;
}

}  // namespace hostlens::platform::linux_host
