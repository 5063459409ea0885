// The queue tracker's poll: the socket queue figures of one process, passed
// on whole on every poll.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "hostlens/queue_tracker.h"
#include "hostlens/result.h"
#include "hostlens/socket_queues.h"
#include "src/tracker_loop.h"

namespace hostlens {

using QueueReader = std::function<Result<std::vector<SocketQueueInfo>>(std::uint32_t pid)>;

// The poll step: the process's figures as the one item of the batch; a
// poll whose read fails yields nothing.
class QueueTracking {
 public:
  QueueTracking();  // the host's figures
  explicit QueueTracking(QueueReader read);

  std::optional<std::vector<std::vector<SocketQueueInfo>>> poll(std::uint32_t pid) const;

 private:
  QueueReader read_;
};

}  // namespace hostlens
