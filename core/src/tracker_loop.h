// The loop every tracker thread runs: poll the watched process, deliver the
// batch, sleep, until stopped.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "hostlens/tracker.h"

namespace hostlens {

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

// The pause between two polls of a tracker thread.
inline void sleep_between_polls(std::chrono::milliseconds interval) {
  std::this_thread::sleep_for(interval);
}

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
