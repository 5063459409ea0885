// The three tracker kinds on the Python side: the handle class of each,
// what its callback is given, and its start.
#include <array>
#include <vector>

#include "classes.h"
#include "framework/py_tracker.h"
#include "framework/py_values.h"
#include "framework/record_class.h"
#include "hostlens/child_tracker.h"
#include "hostlens/queue_tracker.h"
#include "hostlens/socket_tracker.h"

namespace hostlens::binding {
namespace {

// The child tracker passes dicts of these fields; the class is never
// instantiated.
constexpr std::array<Field<ChildProcessEvent>, 6> kChildEventFields = {{
    {"pid", [](const ChildProcessEvent& e) { return py_int(e.pid); }},
    {"ppid", [](const ChildProcessEvent& e) { return py_int(e.ppid); }},
    {"name", [](const ChildProcessEvent& e) { return py_str(e.name); }},
    {"cmdline", [](const ChildProcessEvent& e) { return py_str_list(e.cmdline); }},
    {"exe_path", [](const ChildProcessEvent& e) { return py_str(e.exe_path); }},
    {"start_time", [](const ChildProcessEvent& e) { return py_int(e.start_time); }},
}};

RecordClass<ChildProcessEvent> g_child_event_class("builtins.PyChildProcessEvent",
                                                   kChildEventFields);
TrackerHandleClass g_child_tracker_class("builtins.PyProcessTracker");
TrackerHandleClass g_socket_tracker_class("builtins.PyProcessSocketTracker");
TrackerHandleClass g_queue_tracker_class("builtins.PyProcessQueueTracker");

Delivery deliver_child(const PyTrackerState& state, const ChildProcessEvent& event) {
  return deliver_to_callback(state, [&] { return record_dict(kChildEventFields, event); });
}

Delivery deliver_socket(const PyTrackerState& state, const SocketConnectionEvent& event) {
  return deliver_to_callback(state, [&] { return to_socket_event_dict(event_view(event)); });
}

// A list that cannot be made skips one poll's figures: the next poll has
// them afresh.
Delivery deliver_queues(const PyTrackerState& state, const std::vector<SocketQueueInfo>& queues) {
  return deliver_to_callback(
      state, [&] { return py_list(queues, to_py_socket_queue_info); }, ArgumentFailure::SkipCall);
}

}  // namespace

PyTypeObject* py_child_process_event_type() {
  return g_child_event_class.type();
}
PyTypeObject* py_process_tracker_type() {
  return g_child_tracker_class.type();
}
PyTypeObject* py_process_socket_tracker_type() {
  return g_socket_tracker_class.type();
}
PyTypeObject* py_process_queue_tracker_type() {
  return g_queue_tracker_class.type();
}

PyObject* start_child_tracker(std::uint32_t pid, PyObject* callback) {
  return spawn_tracker(g_child_tracker_class, pid, callback, track_children, deliver_child);
}
PyObject* start_socket_tracker(std::uint32_t pid, PyObject* callback) {
  return spawn_tracker(g_socket_tracker_class, pid, callback, track_sockets, deliver_socket);
}
PyObject* start_queue_tracker(std::uint32_t pid, PyObject* callback) {
  return spawn_tracker(g_queue_tracker_class, pid, callback, track_queues, deliver_queues);
}

}  // namespace hostlens::binding
