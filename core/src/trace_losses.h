// How many events the kernel network trace lost: sends and receives the
// system saw but could not pass on, so that the byte totals are short by
// them. The running session is asked on each read; once it has ended, its
// last count stays.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "hostlens/trace_losses.h"

namespace hostlens {

class TraceLosses {
 public:
  // Asks the running session for its lost events; nothing when it cannot.
  using Query = std::function<std::optional<std::uint64_t>()>;

  // From now on, reads ask the session through the query.
  void watch(Query query);
  // The session has ended, with the final count if its stop reported one.
  // No query runs once this returns.
  void unwatch(std::optional<std::uint64_t> final_count);
  // The session's count now, or the last one known (0 before any).
  std::uint64_t events_lost();

 private:
  std::mutex mutex_;  // held across a query, so that unwatch waits for it
  Query query_;
  std::uint64_t last_known_ = 0;
};

// The losses of the process's trace service.
TraceLosses& network_trace_losses();

}  // namespace hostlens
