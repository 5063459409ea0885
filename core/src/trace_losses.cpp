#include "src/trace_losses.h"

#include <utility>

#include "hostlens/per_process.h"

namespace hostlens {

void TraceLosses::watch(Query query) {
  const std::lock_guard lock(mutex_);
  query_ = std::move(query);
}

void TraceLosses::unwatch(std::optional<std::uint64_t> final_count) {
  const std::lock_guard lock(mutex_);
  query_ = nullptr;
  if (final_count) last_known_ = *final_count;
}

std::uint64_t TraceLosses::events_lost() {
  const std::lock_guard lock(mutex_);
  if (query_) {
    if (const auto count = query_()) last_known_ = *count;
  }
  return last_known_;
}

namespace {
TraceLosses* make_trace_losses() {
  return new TraceLosses();
}
}  // namespace

// Never destroyed: the trace thread may still stop its session while the
// process exits. A forked child starts with no losses of its own, as it
// starts with no trace.
TraceLosses& network_trace_losses() {
  return per_process<make_trace_losses>();
}

std::uint64_t network_trace_events_lost() {
  return network_trace_losses().events_lost();
}

}  // namespace hostlens
