#include "binding/child_tracker_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"
#include "binding/framework/tracker.h"
#include "hostlens/child_tracker.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<ChildProcessEvent>, 6> kEventFields = {{
    {"pid", [](const ChildProcessEvent& e) { return py_int(e.pid); }},
    {"ppid", [](const ChildProcessEvent& e) { return py_int(e.ppid); }},
    {"name", [](const ChildProcessEvent& e) { return py_str(e.name); }},
    {"cmdline", [](const ChildProcessEvent& e) { return py_str_list(e.cmdline); }},
    {"exe_path", [](const ChildProcessEvent& e) { return py_str(e.exe_path); }},
    {"start_time", [](const ChildProcessEvent& e) { return py_int(e.start_time); }},
}};

RecordClass<ChildProcessEvent> g_event_class("builtins.PyChildProcessEvent", kEventFields);
TrackerHandleClass g_tracker_class("builtins.PyProcessTracker");

Delivery deliver_event(const PyTrackerState& state, const ChildProcessEvent& event) {
  return deliver_to_callback(state, [&] { return record_dict(kEventFields, event); });
}

constexpr auto kStartTrackingChildren = module_function(
    "start_tracking_children", FailureRule::TrackerStart,
    [](std::uint32_t pid, PyObject* callback) {
      return spawn_tracker(g_tracker_class, pid, callback, ChildProcessTracking(), deliver_event);
    },
    as_is, Parameter("pid", convert_pid), Parameter("callback", convert_object));

}  // namespace

PyTypeObject* py_child_process_event_type() {
  return g_event_class.type();
}
PyTypeObject* py_process_tracker_type() {
  return g_tracker_class.type();
}

PyMethodDef start_tracking_children_def = method_def<kStartTrackingChildren>();

}  // namespace hostlens::binding
