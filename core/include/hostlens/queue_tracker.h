// The queue tracker: the socket queue figures of one process, passed on
// whole on every poll.
#pragma once

#include <vector>

#include "hostlens/socket_queues.h"
#include "hostlens/tracker.h"

namespace hostlens {

// Runs the queue tracker of state.pid() on the calling thread until the
// state is stopped or a delivery ends it: every poll reads the process's
// figures (process_socket_queues) and delivers them as one item. A poll
// whose read fails delivers nothing.
void track_queues(TrackerState& state, const DeliverItem<std::vector<SocketQueueInfo>>& deliver);

}  // namespace hostlens
