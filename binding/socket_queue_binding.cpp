#include "binding/socket_queue_binding.h"

#include <array>

#include "binding/py_values.h"
#include "binding/record_class.h"
#include "binding/tracker_binding.h"
#include "hostlens/queue_tracker.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<SocketQueueInfo>, 10> kQueueFields = {{
    {"pid", [](const SocketQueueInfo& q) { return py_int(q.pid); }},
    {"fd", [](const SocketQueueInfo& q) { return py_int(q.fd); }},
    {"protocol", [](const SocketQueueInfo& q) { return py_str(protocol_name(q.protocol)); }},
    {"local_addr",
     [](const SocketQueueInfo& q) { return py_str(format_socket_address(q.local_addr)); }},
    {"remote_addr",
     [](const SocketQueueInfo& q) {
       return py_str(q.remote_addr ? format_socket_address(*q.remote_addr) : std::string());
     }},
    {"state", [](const SocketQueueInfo& q) { return py_str(tcp_state_name(q.state)); }},
    {"recv_queue_bytes", [](const SocketQueueInfo& q) { return py_int(q.recv_queue_bytes); }},
    {"recv_queue_hiwat", [](const SocketQueueInfo& q) { return py_int(q.recv_queue_hiwat); }},
    {"send_queue_bytes", [](const SocketQueueInfo& q) { return py_int(q.send_queue_bytes); }},
    {"send_queue_hiwat", [](const SocketQueueInfo& q) { return py_int(q.send_queue_hiwat); }},
}};

RecordClass<SocketQueueInfo> g_queue_class("builtins.PySocketQueueInfo", kQueueFields);
TrackerHandleClass g_tracker_class("builtins.PyProcessQueueTracker");

PyObject* py_queue_list(const std::vector<SocketQueueInfo>& queues) {
  return py_list(queues, [](const SocketQueueInfo& q) { return g_queue_class.make(q); });
}

PyObject* get_process_socket_queues(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_process_socket_queues", {"pid"}};
  return call_with_one_argument(kSignature, args, nargs, kwnames, convert_pid,
                                [](std::uint32_t pid) -> PyObject* {
                                  const auto queues = process_socket_queues(pid);
                                  if (!queues.ok())
                                    return raise_debug_runtime_error(queues.error());
                                  return py_queue_list(queues.value());
                                });
}

PyObject* start_tracking_queues(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static constexpr Signature<2> kSignature{"start_tracking_queues", {"pid", "callback"}};
  return guarded([&]() -> PyObject* {
    const auto bound = bind(kSignature, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto pid = convert_pid((*bound)[0], "pid");
    if (!pid) return nullptr;
    return spawn_tracker(
        g_tracker_class, *pid, (*bound)[1], QueueTracking(),
        [](const PyTrackerState& state, const std::vector<SocketQueueInfo>& queues) {
          return deliver_to_callback(
              state, [&] { return py_queue_list(queues); }, ArgumentFailure::SkipCall);
        });
  });
}

}  // namespace

PyTypeObject* py_socket_queue_info_type() {
  return g_queue_class.type();
}
PyTypeObject* py_process_queue_tracker_type() {
  return g_tracker_class.type();
}

PyMethodDef get_process_socket_queues_def = {
    "get_process_socket_queues", fastcall(get_process_socket_queues), METH_FASTCALL | METH_KEYWORDS,
    "get_process_socket_queues(pid)\n--\n\n"};
PyMethodDef start_tracking_queues_def = {"start_tracking_queues", fastcall(start_tracking_queues),
                                         METH_FASTCALL | METH_KEYWORDS,
                                         "start_tracking_queues(pid, callback)\n--\n\n"};

}  // namespace hostlens::binding
