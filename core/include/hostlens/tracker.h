// The loop every tracker thread runs: poll the watched process, deliver the
// batch, sleep, until stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace hostlens {

constexpr std::chrono::milliseconds kTrackerPollInterval{500};

// What a tracker's handle and its thread share.
//
// `running` is a lock-free flag, so stopping never waits for anything the
// tracker thread holds. The batch lock is taken only by the tracker thread,
// around the delivery of one batch. Together this makes a deadlock between
// stop() and a delivery impossible by construction: stop() takes no lock
// that is ever held while waiting for the interpreter lock, so it may be
// called from any Python thread, during a delivery, or from inside the
// callback itself, and it returns at once. A batch whose delivery has begun
// is still delivered in full, because the thread reads the flag only before
// it polls.
class TrackerState {
 public:
  explicit TrackerState(std::uint32_t pid) : pid_(pid) {}

  std::uint32_t pid() const { return pid_; }
  bool running() const { return running_.load(); }
  void stop() { running_.store(false); }
  std::mutex& batch_lock() { return batch_lock_; }

 private:
  const std::uint32_t pid_;
  std::atomic<bool> running_{true};
  std::mutex batch_lock_;
};

// What a tracker has already delivered; it only grows.
template <class Key>
class KnownSet {
 public:
  // True when the key was not known before (it is known from now on).
  bool insert_if_new(const Key& key) { return known_.insert(key).second; }
  std::size_t size() const { return known_.size(); }

 private:
  std::set<Key> known_;
};

using TrackerSleep = std::function<void(std::chrono::milliseconds)>;

// Whether delivering an item let the tracker go on.
enum class Delivery : std::uint8_t { Continue, EndThread };

// Runs the tracker loop until the state is stopped. tracking.poll(pid)
// yields a batch, or nullopt when its query failed; a tracking that has
// is_new(item) passes on only the items it says are new. deliver(item)
// runs under the batch lock for each item passed on, in batch order.
template <class Tracking, class Deliver>
void run_tracker(TrackerState& state, Tracking& tracking, Deliver deliver,
                 const TrackerSleep& sleep) {
  while (state.running()) {
    if (auto batch = tracking.poll(state.pid())) {
      const std::lock_guard lock(state.batch_lock());
      for (const auto& item : *batch) {
        if constexpr (requires { tracking.is_new(item); }) {
          if (!tracking.is_new(item)) continue;
        }
        if (deliver(item) == Delivery::EndThread) return;
      }
    }
    sleep(kTrackerPollInterval);
  }
}

}  // namespace hostlens
