#include "hostlens/child_tracker.h"

#include <set>
#include <utility>

namespace hostlens {

std::vector<ChildProcessEvent> find_descendants(std::uint32_t root, const ProcessLister& list) {
  std::vector<ChildProcessEvent> events;
  std::vector<std::uint32_t> stack = {root};
  std::set<std::uint32_t> visited;
  while (!stack.empty()) {
    const std::uint32_t current = stack.back();
    stack.pop_back();
    if (!visited.insert(current).second) continue;

    const auto processes = list();
    if (!processes.ok()) continue;
    for (const ProcessInfo& process : processes.value()) {
      if (process.ppid != current || process.pid == root) continue;
      events.push_back(ChildProcessEvent{process.pid, current, process.name, process.cmdline,
                                         process.exe_path, process.start_time});
      stack.push_back(process.pid);
    }
  }
  return events;
}

ChildProcessTracking::ChildProcessTracking()
    : ChildProcessTracking([] { return list_processes(); }) {}

ChildProcessTracking::ChildProcessTracking(ProcessLister list) : list_(std::move(list)) {}

std::optional<std::vector<ChildProcessEvent>> ChildProcessTracking::poll(std::uint32_t root) const {
  return find_descendants(root, list_);
}

bool ChildProcessTracking::is_new(const ChildProcessEvent& event) {
  return known_.insert_if_new(event.pid);
}

}  // namespace hostlens
