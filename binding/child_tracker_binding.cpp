#include "binding/child_tracker_binding.h"

#include <array>

#include "binding/py_values.h"
#include "binding/record_class.h"
#include "binding/tracker_binding.h"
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

PyObject* start_tracking_children(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static constexpr Signature<2> kSignature{"start_tracking_children", {"pid", "callback"}};
  return guarded([&]() -> PyObject* {
    const auto bound = bind(kSignature, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto pid = convert_pid((*bound)[0], "pid");
    if (!pid) return nullptr;
    return spawn_tracker(g_tracker_class, *pid, (*bound)[1], ChildProcessTracking(),
                         [](const PyTrackerState& state, const ChildProcessEvent& event) {
                           return deliver_to_callback(
                               state, [&] { return record_dict(kEventFields, event); });
                         });
  });
}

}  // namespace

PyTypeObject* py_child_process_event_type() {
  return g_event_class.type();
}
PyTypeObject* py_process_tracker_type() {
  return g_tracker_class.type();
}

PyMethodDef start_tracking_children_def = {
    "start_tracking_children", fastcall(start_tracking_children), METH_FASTCALL | METH_KEYWORDS,
    "start_tracking_children(pid, callback)\n--\n\n"};

}  // namespace hostlens::binding
