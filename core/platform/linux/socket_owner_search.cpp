#include "platform/linux/socket_owner_search.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "hostlens/per_process.h"
#include "platform/host.h"

namespace hostlens::platform::linux_host {
namespace {

// The iterator this process (or its parent before a fork) loaded: set once,
// after the iterator is complete, and never changed or freed afterwards.
std::atomic<const SocketOwnerIterator*> g_loaded_iterator{nullptr};

// The one load of the process's iterator.
class IteratorLoad {
 public:
  // A forked child begins with what the parent had finished loading.
  explicit IteratorLoad(const SocketOwnerIterator* inherited)
      : state_(inherited != nullptr ? State::Ended : State::NotStarted) {}

  const SocketOwnerIterator* loaded(bool wait) {
    if (const SocketOwnerIterator* iterator = g_loaded_iterator.load(std::memory_order_acquire)) {
      return iterator;
    }
    std::unique_lock lock(mutex_);
    if (state_ == State::NotStarted) start();
    if (wait) ended_.wait(lock, [&] { return state_ != State::Loading; });
    return g_loaded_iterator.load(std::memory_order_acquire);
  }

 private:
  enum class State : std::uint8_t { NotStarted, Loading, Ended };

  // The load runs apart from the query that needs it first, which takes
  // the /proc pass meanwhile: it costs tens to hundreds of milliseconds.
  void start() {
    state_ = State::Loading;
    try {
      std::thread([this] { load(); }).detach();
    } catch (const std::system_error&) {
      state_ = State::NotStarted;  // no thread to spare now: the next query tries again
    }
  }

  void load() {
    set_current_thread_name("socket-owners");
    auto loaded = SocketOwnerIterator::load();
    // Without the privilege the load fails at once; then the /proc pass
    // stays in charge for the life of the process. A process out of
    // descriptors or memory tries again at a later query.
    State next = State::Ended;
    if (auto* iterator = std::get_if<std::unique_ptr<SocketOwnerIterator>>(&loaded)) {
      g_loaded_iterator.store(iterator->release(), std::memory_order_release);
    } else if (is_resource_exhaustion(std::get<int>(loaded))) {
      next = State::NotStarted;
    }
    const std::lock_guard lock(mutex_);
    state_ = next;
    ended_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ended_;
  State state_;
};

IteratorLoad* make_iterator_load() {
  return new IteratorLoad(g_loaded_iterator.load(std::memory_order_acquire));
}

// The iterator when it may serve the calling thread.
const SocketOwnerIterator* serving_iterator() {
  if (!may_read_every_process_descriptors()) return nullptr;
  return loaded_socket_owner_iterator();
}

}  // namespace

const SocketOwnerIterator* loaded_socket_owner_iterator() {
  return per_process<make_iterator_load>().loaded(false);
}

const SocketOwnerIterator* socket_owner_iterator_after_load() {
  if (!may_read_every_process_descriptors()) return nullptr;
  return per_process<make_iterator_load>().loaded(true);
}

// see: ptrace(2) access mode checks (CAP_SYS_PTRACE); /proc/<pid>/fd is mode 0500 (DAC)
bool may_read_every_process_descriptors() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
  if (::syscall(SYS_capget, &header, data.data()) != 0) return false;
  const auto effective = [&](int capability) {
    return (data[static_cast<std::size_t>(capability / 32)].effective &
            (1u << (capability % 32))) != 0;
  };
  return effective(CAP_SYS_PTRACE) &&
         (effective(CAP_DAC_READ_SEARCH) || effective(CAP_DAC_OVERRIDE));
}

FoundOwners socket_owners_by(OwnerSearch search, std::optional<std::uint32_t> of_pid) {
  if (search == OwnerSearch::Fastest) {
    if (const SocketOwnerIterator* iterator = serving_iterator()) {
      std::vector<socket_owner_record> records;
      const int failure = iterator->read(records);
      if (failure == 0) return {std::make_unique<IteratedSocketOwners>(records), 0};
      if (is_resource_exhaustion(failure)) return {nullptr, failure};
      // Any other failure (the process gave up the privilege since it
      // loaded the iterator) leaves the question to the /proc pass.
    }
  }
  if (of_pid && *of_pid != 0) return {std::make_unique<ProcessSocketOwners>(*of_pid), 0};
  return {std::make_unique<SocketOwnerScan>(), 0};
}

}  // namespace hostlens::platform::linux_host
