// The child-process tracker's poll: every descendant of a root process,
// found through the parent ids of the process list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "hostlens/child_tracker.h"
#include "hostlens/process.h"
#include "src/tracker_loop.h"

namespace hostlens {

using ProcessLister = std::function<Result<std::vector<ProcessInfo>>()>;

// Walks the tree below root in one process list, depth first from the last
// child found: the root's children in list order, then the descendants of
// the last of them, and so on. Each id is expanded once, so a cycle of
// parent ids ends the walk; the root itself is never a descendant.
std::vector<ChildProcessEvent> find_descendants(std::uint32_t root,
                                                const std::vector<ProcessInfo>& processes);

// The child-process tracker's poll step and filter: every descendant of the
// root found in one reading of the process list, of which only processes
// not passed on before are new. A process is its pid and creation time, so
// a process that takes the pid of one passed on before is new.
class ChildProcessTracking {
 public:
  ChildProcessTracking();  // the host's process list
  explicit ChildProcessTracking(ProcessLister list);

  // Nothing when the process list cannot be read.
  std::optional<std::vector<ChildProcessEvent>> poll(std::uint32_t root) const;
  bool is_new(const ChildProcessEvent& event);

 private:
  ProcessLister list_;
  KnownSet<std::pair<std::uint32_t, std::uint64_t>> known_;
};

}  // namespace hostlens
