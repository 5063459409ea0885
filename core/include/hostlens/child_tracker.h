// The child-process tracker: every new descendant of one process, as it
// appears.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostlens/tracker.h"

namespace hostlens {

struct ChildProcessEvent {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::string name;
  std::vector<std::string> cmdline;
  std::string exe_path;
  std::uint64_t start_time = 0;
  std::uint64_t creation_time = 0;  // the record's; not passed on to Python
};

// Runs the child-process tracker of state.pid() on the calling thread until
// the state is stopped or a delivery ends it: every poll reads the host's
// process list once and delivers each descendant not delivered before. A
// process is its pid and creation time, so a process that takes the pid of
// one delivered before is new. A poll whose list cannot be read delivers
// nothing.
void track_children(TrackerState& state, const DeliverItem<ChildProcessEvent>& deliver);

}  // namespace hostlens
