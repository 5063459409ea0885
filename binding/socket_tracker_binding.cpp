#include "binding/socket_tracker_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"
#include "binding/framework/tracker.h"
#include "hostlens/socket_tracker.h"

namespace hostlens::binding {
namespace {

// What the callback and PySocketConnectionEvent show of a record; a missing
// remote address is the empty text.
struct SocketEventView {
  std::string_view protocol;
  std::string local_addr;
  std::string remote_addr;
  std::string_view state;
  std::uint32_t pid;
  std::uint64_t inode;
};

SocketEventView view_of(const SocketConnectionEvent& event) {
  return SocketEventView{
      protocol_name(event.protocol),
      format_socket_address(event.local_addr),
      event.remote_addr ? format_socket_address(*event.remote_addr) : std::string(),
      tcp_state_name(event.state),
      event.pid,
      event.inode};
}

constexpr std::array<Field<SocketEventView>, 6> kEventFields = {{
    {"protocol", [](const SocketEventView& e) { return py_str(e.protocol); }},
    {"local_addr", [](const SocketEventView& e) { return py_str(e.local_addr); }},
    {"remote_addr", [](const SocketEventView& e) { return py_str(e.remote_addr); }},
    {"state", [](const SocketEventView& e) { return py_str(e.state); }},
    {"pid", [](const SocketEventView& e) { return py_int(e.pid); }},
    {"inode", [](const SocketEventView& e) { return py_int(e.inode); }},
}};

RecordClass<SocketEventView> g_event_class("builtins.PySocketConnectionEvent", kEventFields);
TrackerHandleClass g_tracker_class("builtins.PyProcessSocketTracker");

Delivery deliver_event(const PyTrackerState& state, const SocketConnectionEvent& event) {
  return deliver_to_callback(state, [&] { return record_dict(kEventFields, view_of(event)); });
}

constexpr auto kStartTrackingSockets = module_function(
    "start_tracking_sockets", FailureRule::TrackerStart,
    [](std::uint32_t pid, PyObject* callback) {
      return spawn_tracker(g_tracker_class, pid, callback, SocketTracking(), deliver_event);
    },
    as_is, Parameter("pid", convert_pid), Parameter("callback", convert_object));

}  // namespace

PyTypeObject* py_socket_connection_event_type() {
  return g_event_class.type();
}
PyTypeObject* py_process_socket_tracker_type() {
  return g_tracker_class.type();
}

PyMethodDef start_tracking_sockets_def = method_def<kStartTrackingSockets>();

}  // namespace hostlens::binding
