// What a tracker's handle and its thread share, and how one tracker kind
// runs: the thread polls the watched process every kTrackerPollInterval and
// hands each item it passes on to a delivery, until the tracker is stopped
// (see child_tracker.h, socket_tracker.h and queue_tracker.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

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

// Whether delivering an item let the tracker go on.
enum class Delivery : std::uint8_t { Continue, EndThread };

// What a tracker hands each item it passes on to, under the batch lock, in
// batch order.
template <class Item>
using DeliverItem = std::function<Delivery(const Item&)>;

}  // namespace hostlens
