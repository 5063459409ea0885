#include "binding/socket_queue_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"
#include "binding/framework/tracker.h"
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

PyObject* make_queue_info(const SocketQueueInfo& queue) {
  return g_queue_class.make(queue);
}

Delivery deliver_queues(const PyTrackerState& state, const std::vector<SocketQueueInfo>& queues) {
  return deliver_to_callback(
      state, [&] { return py_list(queues, make_queue_info); }, ArgumentFailure::SkipCall);
}

constexpr auto kGetProcessSocketQueues = module_function(
    "get_process_socket_queues", FailureRule::RuntimeError,
    [](std::uint32_t pid) { return process_socket_queues(pid); }, list_of<make_queue_info>,
    Parameter("pid", convert_pid));

constexpr auto kStartTrackingQueues = module_function(
    "start_tracking_queues", FailureRule::TrackerStart,
    [](std::uint32_t pid, PyObject* callback) {
      return spawn_tracker(g_tracker_class, pid, callback, QueueTracking(), deliver_queues);
    },
    as_is, Parameter("pid", convert_pid), Parameter("callback", convert_object));

}  // namespace

PyTypeObject* py_socket_queue_info_type() {
  return g_queue_class.type();
}
PyTypeObject* py_process_queue_tracker_type() {
  return g_tracker_class.type();
}

PyMethodDef get_process_socket_queues_def = method_def<kGetProcessSocketQueues>();
PyMethodDef start_tracking_queues_def = method_def<kStartTrackingQueues>();

}  // namespace hostlens::binding
