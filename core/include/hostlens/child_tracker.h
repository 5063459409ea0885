// The child-process tracker's poll: every descendant of a root process,
// found through the parent ids of the process list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostlens/process.h"
#include "hostlens/tracker.h"

namespace hostlens {

struct ChildProcessEvent {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::string name;
  std::vector<std::string> cmdline;
  std::string exe_path;
  std::uint64_t start_time = 0;
};

using ProcessLister = std::function<Result<std::vector<ProcessInfo>>()>;

// Walks the tree below root depth first, reading the process list afresh
// for every id it expands; an id whose list read fails is not expanded.
std::vector<ChildProcessEvent> find_descendants(std::uint32_t root, const ProcessLister& list);

// The child-process tracker's poll step and filter: every descendant of the
// root found now, of which only the pids not passed on before are new.
class ChildProcessTracking {
 public:
  ChildProcessTracking();  // the host's process list
  explicit ChildProcessTracking(ProcessLister list);

  std::optional<std::vector<ChildProcessEvent>> poll(std::uint32_t root) const;
  bool is_new(const ChildProcessEvent& event);

 private:
  ProcessLister list_;
  KnownSet<std::uint32_t> known_;
};

}  // namespace hostlens
