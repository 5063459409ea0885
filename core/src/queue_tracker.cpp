#include "src/queue_tracker.h"

#include <utility>

namespace hostlens {

QueueTracking::QueueTracking()
    : QueueTracking([](std::uint32_t pid) { return process_socket_queues(pid); }) {}

QueueTracking::QueueTracking(QueueReader read) : read_(std::move(read)) {}

std::optional<std::vector<std::vector<SocketQueueInfo>>> QueueTracking::poll(
    std::uint32_t pid) const {
  auto queues = read_(pid);
  if (!queues.ok()) return std::nullopt;
  std::vector<std::vector<SocketQueueInfo>> batch;
  batch.push_back(std::move(queues).value());
  return batch;
}

void track_queues(TrackerState& state, const DeliverItem<std::vector<SocketQueueInfo>>& deliver) {
  QueueTracking tracking;
  run_tracker(state, tracking, deliver, sleep_between_polls);
}

}  // namespace hostlens
