#include "binding/socket_binding.h"

#include <array>

#include "binding/call_frame.h"
#include "binding/py_values.h"
#include "binding/record_class.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<ConnectionView>, 6> kConnectionFields = {{
    {"protocol", [](const ConnectionView& c) { return py_str(c.protocol); }},
    {"local_addr", [](const ConnectionView& c) { return py_str(c.local_addr); }},
    {"remote_addr", [](const ConnectionView& c) { return py_str(c.remote_addr); }},
    {"state", [](const ConnectionView& c) { return py_str(c.state); }},
    {"pid", [](const ConnectionView& c) { return py_int(c.pid); }},
    {"inode", [](const ConnectionView& c) { return py_int(c.inode); }},
}};

constexpr std::array<Field<SocketStateSummary>, 5> kSummaryFields = {{
    {"total", [](const SocketStateSummary& s) { return py_int(s.total); }},
    {"established", [](const SocketStateSummary& s) { return py_int(s.established); }},
    {"listen", [](const SocketStateSummary& s) { return py_int(s.listen); }},
    {"time_wait", [](const SocketStateSummary& s) { return py_int(s.time_wait); }},
    {"close_wait", [](const SocketStateSummary& s) { return py_int(s.close_wait); }},
}};

RecordClass<ConnectionView> g_socket_connection("builtins.PySocketConnection", kConnectionFields);
RecordClass<SocketStateSummary> g_socket_state_summary("builtins.PySocketStateSummary",
                                                       kSummaryFields);

PyObject* py_connection_list(const std::vector<SocketConnection>& connections) {
  return py_list(connections, [](const SocketConnection& c) { return to_py_connection(c); });
}

// Reads the connections through reader and returns all of them as a list.
PyObject* list_of(Result<std::vector<SocketConnection>> (*reader)()) {
  return guarded([&]() -> PyObject* {
    const auto connections = reader();
    if (!connections.ok()) return raise_debug_runtime_error(connections.error());
    return py_connection_list(connections.value());
  });
}

// The connection found, or None.
PyObject* found(const ConnectionFound& connection) {
  if (!connection.ok()) return raise_debug_runtime_error(connection.error());
  if (!connection.value()) Py_RETURN_NONE;
  return to_py_connection(*connection.value());
}

// The address argument parsed, or ValueError "invalid <parameter>: ...". A
// text with a lone surrogate does not parse either.
std::optional<SocketAddress> convert_socket_address(PyObject* value, const char* parameter) {
  const auto text = convert_text(value, parameter);
  if (!text && !clear_unencodable_text_error()) return std::nullopt;
  auto address = text ? parse_socket_address(*text) : std::nullopt;
  if (!address) {
    raise_value_error("invalid " + std::string(parameter) + ": " +
                      std::string(kInvalidSocketAddress));
  }
  return address;
}

// The state argument, or ValueError "invalid state: " and the argument as
// given. A text with a lone surrogate names no state either.
std::optional<TcpState> convert_state(PyObject* value, const char* parameter) {
  const auto text = convert_text(value, parameter);
  if (!text) {
    if (clear_unencodable_text_error()) PyErr_Format(PyExc_ValueError, "invalid state: %U", value);
    return std::nullopt;
  }
  const auto state = tcp_state_from_name(*text);
  if (!state) raise_value_error("invalid state: " + *text);
  return state;
}

PyObject* py_get_socket_summary(PyObject* /*module*/, PyObject* /*unused*/) {
  return guarded([]() -> PyObject* {
    const auto summary = socket_state_summary();
    if (!summary.ok()) return raise_debug_runtime_error(summary.error());
    return to_py_socket_summary(summary.value());
  });
}

PyObject* get_connections(PyObject* /*module*/, PyObject* /*unused*/) {
  return list_of(list_connections);
}

PyObject* get_tcp_connections(PyObject* /*module*/, PyObject* /*unused*/) {
  return list_of(list_tcp_connections);
}

PyObject* get_udp_sockets(PyObject* /*module*/, PyObject* /*unused*/) {
  return list_of(list_udp_sockets);
}

PyObject* get_connection_by_pid(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_connection_by_pid", {"pid"}};
  return call_with_one_argument(kSignature, args, nargs, kwnames, convert_pid,
                                [](std::uint32_t pid) { return found(connection_by_pid(pid)); });
}

PyObject* get_connection_by_inode(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_connection_by_inode", {"inode"}};
  return call_with_one_argument(
      kSignature, args, nargs, kwnames, convert_u64,
      [](std::uint64_t inode) { return found(connection_by_inode(inode)); });
}

PyObject* get_connection_by_local_addr(PyObject* /*module*/, PyObject* const* args,
                                       Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_connection_by_local_addr", {"local_addr"}};
  return call_with_one_argument(
      kSignature, args, nargs, kwnames, convert_socket_address,
      [](const SocketAddress& address) { return found(connection_by_local_addr(address)); });
}

PyObject* get_connection_by_remote_addr(PyObject* /*module*/, PyObject* const* args,
                                        Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_connection_by_remote_addr", {"remote_addr"}};
  return call_with_one_argument(
      kSignature, args, nargs, kwnames, convert_socket_address,
      [](const SocketAddress& address) { return found(connection_by_remote_addr(address)); });
}

PyObject* get_connection_by_state(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_connection_by_state", {"state"}};
  return call_with_one_argument(kSignature, args, nargs, kwnames, convert_state,
                                [](TcpState state) -> PyObject* {
                                  const auto connections = connections_in_state(state);
                                  if (!connections.ok())
                                    return raise_debug_runtime_error(connections.error());
                                  return py_connection_list(connections.value());
                                });
}

}  // namespace

PyTypeObject* py_socket_connection_type() {
  return g_socket_connection.type();
}

PyTypeObject* py_socket_state_summary_type() {
  return g_socket_state_summary.type();
}

PyObject* to_py_connection(const SocketConnection& connection) {
  return to_py_connection(connection_view(connection));
}

PyObject* to_py_connection(ConnectionView view) {
  return g_socket_connection.make(std::move(view));
}

PyObject* to_py_socket_summary(const SocketStateSummary& summary) {
  return g_socket_state_summary.make(summary);
}

PyMethodDef py_get_socket_summary_def = {"py_get_socket_summary", py_get_socket_summary,
                                         METH_NOARGS, "py_get_socket_summary()\n--\n\n"};
PyMethodDef get_connections_def = {"get_connections", get_connections, METH_NOARGS,
                                   "get_connections()\n--\n\n"};
PyMethodDef get_tcp_connections_def = {"get_tcp_connections", get_tcp_connections, METH_NOARGS,
                                       "get_tcp_connections()\n--\n\n"};
PyMethodDef get_udp_sockets_def = {"get_udp_sockets", get_udp_sockets, METH_NOARGS,
                                   "get_udp_sockets()\n--\n\n"};
PyMethodDef get_connection_by_pid_def = {"get_connection_by_pid", fastcall(get_connection_by_pid),
                                         METH_FASTCALL | METH_KEYWORDS,
                                         "get_connection_by_pid(pid)\n--\n\n"};
PyMethodDef get_connection_by_inode_def = {
    "get_connection_by_inode", fastcall(get_connection_by_inode), METH_FASTCALL | METH_KEYWORDS,
    "get_connection_by_inode(inode)\n--\n\n"};
PyMethodDef get_connection_by_local_addr_def = {
    "get_connection_by_local_addr", fastcall(get_connection_by_local_addr),
    METH_FASTCALL | METH_KEYWORDS, "get_connection_by_local_addr(local_addr)\n--\n\n"};
PyMethodDef get_connection_by_remote_addr_def = {
    "get_connection_by_remote_addr", fastcall(get_connection_by_remote_addr),
    METH_FASTCALL | METH_KEYWORDS, "get_connection_by_remote_addr(remote_addr)\n--\n\n"};
PyMethodDef get_connection_by_state_def = {
    "get_connection_by_state", fastcall(get_connection_by_state), METH_FASTCALL | METH_KEYWORDS,
    "get_connection_by_state(state)\n--\n\n"};

}  // namespace hostlens::binding
