#include "binding/socket_stats_binding.h"

#include <array>
#include <string>
#include <string_view>

#include "binding/call_frame.h"
#include "binding/py_values.h"
#include "binding/record_class.h"
#include "hostlens/trace_losses.h"

namespace hostlens::binding {
namespace {

// What PySocketStats shows of a connection.
struct SocketStatsView {
  std::uint32_t pid;
  std::uint32_t fd;
  std::string_view protocol;
  std::string local_addr;
  std::string remote_addr;  // empty when the connection has no remote
  std::uint64_t bytes_sent;
  std::uint64_t bytes_received;
};

constexpr std::array<Field<SocketStatsView>, 7> kSocketStatsFields = {{
    {"pid", [](const SocketStatsView& s) { return py_int(s.pid); }},
    {"fd", [](const SocketStatsView& s) { return py_int(s.fd); }},
    {"protocol", [](const SocketStatsView& s) { return py_str(s.protocol); }},
    {"local_addr", [](const SocketStatsView& s) { return py_str(s.local_addr); }},
    {"remote_addr", [](const SocketStatsView& s) { return py_str(s.remote_addr); }},
    {"bytes_sent", [](const SocketStatsView& s) { return py_int(s.bytes_sent); }},
    {"bytes_received", [](const SocketStatsView& s) { return py_int(s.bytes_received); }},
}};

RecordClass<SocketStatsView> g_socket_stats("builtins.PySocketStats", kSocketStatsFields);

PyObject* get_process_socket_stats(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_process_socket_stats", {"pid"}};
  return guarded([&]() -> PyObject* {
    const auto bound = bind(kSignature, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto pid = convert_pid((*bound)[0], "pid");
    if (!pid) return nullptr;
    return py_list(process_socket_stats(*pid), to_py_socket_stats);
  });
}

PyObject* get_network_trace_events_lost(PyObject* /*module*/, PyObject* /*unused*/) {
  return guarded([]() -> PyObject* { return py_int(network_trace_events_lost()); });
}

}  // namespace

PyTypeObject* py_socket_stats_type() {
  return g_socket_stats.type();
}

PyObject* to_py_socket_stats(const SocketStats& record) {
  return g_socket_stats.make(SocketStatsView{
      record.pid,
      record.fd,
      protocol_name(record.protocol),
      format_socket_address(record.local_addr),
      record.remote_addr ? format_socket_address(*record.remote_addr) : std::string(),
      record.bytes_sent,
      record.bytes_received,
  });
}

PyMethodDef get_process_socket_stats_def = {
    "get_process_socket_stats", fastcall(get_process_socket_stats), METH_FASTCALL | METH_KEYWORDS,
    "get_process_socket_stats(pid)\n--\n\n"};
PyMethodDef get_network_trace_events_lost_def = {"get_network_trace_events_lost",
                                                 get_network_trace_events_lost, METH_NOARGS,
                                                 "get_network_trace_events_lost()\n--\n\n"};

}  // namespace hostlens::binding
