#include "binding/socket_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"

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

constexpr auto kPyGetSocketSummary = module_function(
    "py_get_socket_summary", FailureRule::RuntimeError, [] { return socket_state_summary(); },
    to_py_socket_summary);

constexpr auto kGetConnections = module_function(
    "get_connections", FailureRule::RuntimeError, [] { return list_connections(); },
    list_of<to_py_connection>);

constexpr auto kGetTcpConnections = module_function(
    "get_tcp_connections", FailureRule::RuntimeError, [] { return list_tcp_connections(); },
    list_of<to_py_connection>);

constexpr auto kGetUdpSockets = module_function(
    "get_udp_sockets", FailureRule::RuntimeError, [] { return list_udp_sockets(); },
    list_of<to_py_connection>);

constexpr auto kGetConnectionByPid = module_function(
    "get_connection_by_pid", FailureRule::RuntimeError,
    [](std::uint32_t pid) { return connection_by_pid(pid); }, or_none<to_py_connection>,
    Parameter("pid", convert_pid));

constexpr auto kGetConnectionByInode = module_function(
    "get_connection_by_inode", FailureRule::RuntimeError,
    [](std::uint64_t inode) { return connection_by_inode(inode); }, or_none<to_py_connection>,
    Parameter("inode", convert_u64));

constexpr auto kGetConnectionByLocalAddr = module_function(
    "get_connection_by_local_addr", FailureRule::RuntimeError,
    [](const SocketAddress& address) { return connection_by_local_addr(address); },
    or_none<to_py_connection>, Parameter("local_addr", convert_socket_address));

constexpr auto kGetConnectionByRemoteAddr = module_function(
    "get_connection_by_remote_addr", FailureRule::RuntimeError,
    [](const SocketAddress& address) { return connection_by_remote_addr(address); },
    or_none<to_py_connection>, Parameter("remote_addr", convert_socket_address));

constexpr auto kGetConnectionByState = module_function(
    "get_connection_by_state", FailureRule::RuntimeError,
    [](TcpState state) { return connections_in_state(state); }, list_of<to_py_connection>,
    Parameter("state", convert_state));

}  // namespace

PyTypeObject* py_socket_connection_type() {
  return g_socket_connection.type();
}

PyTypeObject* py_socket_state_summary_type() {
  return g_socket_state_summary.type();
}

PyObject* to_py_connection(const SocketConnection& connection) {
  return to_py_connection_view(connection_view(connection));
}

PyObject* to_py_connection_view(ConnectionView view) {
  return g_socket_connection.make(std::move(view));
}

PyObject* to_py_socket_summary(const SocketStateSummary& summary) {
  return g_socket_state_summary.make(summary);
}

PyMethodDef py_get_socket_summary_def = method_def<kPyGetSocketSummary>();
PyMethodDef get_connections_def = method_def<kGetConnections>();
PyMethodDef get_tcp_connections_def = method_def<kGetTcpConnections>();
PyMethodDef get_udp_sockets_def = method_def<kGetUdpSockets>();
PyMethodDef get_connection_by_pid_def = method_def<kGetConnectionByPid>();
PyMethodDef get_connection_by_inode_def = method_def<kGetConnectionByInode>();
PyMethodDef get_connection_by_local_addr_def = method_def<kGetConnectionByLocalAddr>();
PyMethodDef get_connection_by_remote_addr_def = method_def<kGetConnectionByRemoteAddr>();
PyMethodDef get_connection_by_state_def = method_def<kGetConnectionByState>();

}  // namespace hostlens::binding
