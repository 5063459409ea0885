#include "src/child_tracker.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hostlens {
namespace {

// The children of each parent id, in list order, the root left out.
using ChildIndex = std::unordered_map<std::uint32_t, std::vector<const ProcessInfo*>>;

ChildIndex index_children(std::uint32_t root, const std::vector<ProcessInfo>& processes) {
  ChildIndex children;
  for (const ProcessInfo& process : processes) {
    if (process.pid != root) children[process.ppid].push_back(&process);
  }
  return children;
}

ChildProcessEvent event_for(const ProcessInfo& process) {
  return ChildProcessEvent{process.pid,          process.ppid,     process.name,
                           process.cmdline,      process.exe_path, process.start_time,
                           process.creation_time};
}

}  // namespace

std::vector<ChildProcessEvent> find_descendants(std::uint32_t root,
                                                const std::vector<ProcessInfo>& processes) {
  const ChildIndex children = index_children(root, processes);
  std::vector<ChildProcessEvent> events;
  std::vector<std::uint32_t> stack = {root};
  std::unordered_set<std::uint32_t> visited;
  while (!stack.empty()) {
    const std::uint32_t current = stack.back();
    stack.pop_back();
    if (!visited.insert(current).second) continue;

    const auto found = children.find(current);
    if (found == children.end()) continue;
    for (const ProcessInfo* child : found->second) {
      events.push_back(event_for(*child));
      stack.push_back(child->pid);
    }
  }
  return events;
}

ChildProcessTracking::ChildProcessTracking()
    : ChildProcessTracking([] { return list_processes(); }) {}

ChildProcessTracking::ChildProcessTracking(ProcessLister list) : list_(std::move(list)) {}

std::optional<std::vector<ChildProcessEvent>> ChildProcessTracking::poll(std::uint32_t root) const {
  const auto processes = list_();
  if (!processes.ok()) return std::nullopt;
  return find_descendants(root, processes.value());
}

bool ChildProcessTracking::is_new(const ChildProcessEvent& event) {
  return known_.insert_if_new({event.pid, event.creation_time});
}

void track_children(TrackerState& state, const DeliverItem<ChildProcessEvent>& deliver) {
  ChildProcessTracking tracking;
  run_tracker(state, tracking, deliver, sleep_between_polls);
}

}  // namespace hostlens
