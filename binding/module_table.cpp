// The module's table: its classes, then the declaration of each function
// (its name, its failure rule, its query, its answer and its parameters),
// then the functions in registration order. The orders are part of the
// module's interface.
#include "module_table.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "classes.h"
#include "framework/derived.h"
#include "framework/py_ref.h"
#include "framework/py_values.h"
#include "hostlens/host_tools.h"
#include "hostlens/process_termination.h"
#include "hostlens/trace_losses.h"

namespace hostlens::binding {
namespace {

// clang-format off
constexpr std::array<TypeGetter, 18> kClasses = {
    py_system_summary_type,
    py_memory_info_type,
    py_cpu_info_type,
    py_disk_info_type,
    py_socket_state_summary_type,
    py_socket_connection_type,
    py_process_info_type,
    py_dir_entry_type,
    py_child_process_event_type,
    py_process_tracker_type,
    py_cpu_times_type,
    py_disk_io_stats_type,
    py_process_io_info_type,
    py_socket_stats_type,
    py_socket_queue_info_type,
    py_socket_connection_event_type,
    py_process_socket_tracker_type,
    py_process_queue_tracker_type,
};
// clang-format on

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

// kill_process's failure: RuntimeError with "kill_process: " and the
// display form.
PyObject* raise_kill_failure(const Error& error, std::uint32_t /*pid*/) {
  return raise_prefixed_runtime_error("kill_process: ", error);
}

// list_dir's failure: OSError with "list_dir(", the path as passed, "): "
// and what the operating system says of it.
PyObject* raise_list_dir_failure(const Error& error, const std::string& path) {
  return raise_os_error("list_dir(" + path + "): " + os_error_text(error));
}

constexpr auto kPyGetCpuUsage = module_function(
    "py_get_cpu_usage", FailureRule::InternalFault,
    [](std::uint64_t duration_ms) { return sample_cpu_usage(duration_ms); }, to_py_cpu_usage,
    Parameter("sample_duration", convert_duration));

constexpr auto kPyGetCpuInfo = module_function(
    "py_get_cpu_info", FailureRule::InternalFault, [] { return read_cpu_info(); }, to_py_cpu_info);

constexpr auto kPyGetCpuTimes = module_function(
    "py_get_cpu_times", FailureRule::RuntimeError, [] { return read_cpu_times(); },
    list_of<to_py_cpu_times>);

constexpr auto kPyGetMemoryInfo = module_function(
    "py_get_memory_info", FailureRule::InternalFault, [] { return read_memory_info(); },
    to_py_memory_info);

constexpr auto kPyGetDisks = module_function(
    "py_get_disks", FailureRule::RuntimeError, [] { return list_disks(); },
    list_of<to_py_disk_info>);

constexpr auto kPyGetDiskIoStats = module_function(
    "py_get_disk_io_stats", FailureRule::RuntimeError, [] { return sample_disk_io(); },
    list_of<to_py_disk_io_stats>);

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

constexpr auto kGetProcesses = module_function(
    "get_processes", FailureRule::RuntimeError, [] { return list_processes(); },
    list_of<to_py_process>);

constexpr auto kGetProcessCount = module_function(
    "get_process_count", FailureRule::RuntimeError, [] { return count_processes(); }, py_int);

constexpr auto kGetProcessByPid = module_function(
    "get_process_by_pid", FailureRule::RuntimeError,
    [](std::uint32_t pid) { return process_by_pid(pid); }, or_none<to_py_process>,
    Parameter("pid", convert_pid));

constexpr auto kGetProcessIo = module_function(
    "get_process_io", FailureRule::RuntimeError, [](std::uint32_t pid) { return process_io(pid); },
    to_py_process_io, Parameter("pid", convert_pid));

constexpr auto kGetProcessCpuUsage = module_function(
    "get_process_cpu_usage", FailureRule::RuntimeError,
    [](std::uint32_t pid, std::uint64_t milliseconds) {
      return process_cpu_usage(pid, milliseconds);
    },
    py_float, Parameter("pid", convert_pid), Parameter("sample_duration", convert_duration));

constexpr auto kGetProcessSocketStats = module_function(
    "get_process_socket_stats", FailureRule::RuntimeError,
    [](std::uint32_t pid) { return process_socket_stats(pid); }, list_of<to_py_socket_stats>,
    Parameter("pid", convert_pid));

constexpr auto kGetProcessSocketQueues = module_function(
    "get_process_socket_queues", FailureRule::RuntimeError,
    [](std::uint32_t pid) { return process_socket_queues(pid); }, list_of<to_py_socket_queue_info>,
    Parameter("pid", convert_pid));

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

constexpr auto kListDir = module_function(
    "list_dir", raise_list_dir_failure,
    [](const std::string& path) { return hostlens::list_dir(path); }, list_of<to_py_dir_entry>,
    Parameter("path", convert_text));

constexpr auto kKillProcess = module_function(
    "kill_process", raise_kill_failure, [](std::uint32_t pid) { return terminate_process(pid); },
    as_none, Parameter("pid", convert_pid));

// A tracker's start has no failing query: a thread that cannot be started
// raises the internal fault by itself.
constexpr auto kStartTrackingChildren =
    module_function("start_tracking_children", FailureRule::NeverFails, start_child_tracker, as_is,
                    Parameter("pid", convert_pid), Parameter("callback", convert_object));

constexpr auto kStartTrackingSockets =
    module_function("start_tracking_sockets", FailureRule::NeverFails, start_socket_tracker, as_is,
                    Parameter("pid", convert_pid), Parameter("callback", convert_object));

constexpr auto kStartTrackingQueues =
    module_function("start_tracking_queues", FailureRule::NeverFails, start_queue_tracker, as_is,
                    Parameter("pid", convert_pid), Parameter("callback", convert_object));

// The tool functions: what hostlens-report and hostlens-exporter read
// beyond the public functions. Their names start with an underscore, and
// they may change with any release.

// A new tuple of the objects, which it takes over; null when any is null.
PyObject* py_tuple(std::initializer_list<PyObject*> items) {
  std::vector<PyRef> owned;
  for (PyObject* item : items) owned.emplace_back(item);
  for (const PyRef& item : owned) {
    if (!item) return nullptr;
  }
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(owned.size()));
  if (tuple == nullptr) return nullptr;
  for (std::size_t i = 0; i < owned.size(); ++i) {
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), owned[i].release());
  }
  return tuple;
}

// (pid, ppid, memory_usage, processor_time, start_time)
PyObject* py_process_sample(const ProcessSample& sample) {
  return py_tuple({py_int(sample.pid), py_int(sample.ppid), py_int(sample.memory_usage),
                   py_int(sample.processor_time), py_int(sample.start_time)});
}

// {pid: (bytes_sent, bytes_received)}
PyObject* py_traffic_totals(const std::vector<ProcessTraffic>& traffic) {
  PyRef totals(PyDict_New());
  if (!totals) return nullptr;
  for (const ProcessTraffic& process : traffic) {
    const PyRef pid(py_int(process.pid));
    const PyRef bytes(py_tuple({py_int(process.bytes_sent), py_int(process.bytes_received)}));
    if (!pid || !bytes || PyDict_SetItem(totals.get(), pid.get(), bytes.get()) < 0) return nullptr;
  }
  return totals.release();
}

// {(protocol, state): count}
PyObject* py_socket_counts(const std::vector<SocketCount>& counts) {
  PyRef by_kind(PyDict_New());
  if (!by_kind) return nullptr;
  for (const SocketCount& count : counts) {
    const PyRef kind(
        py_tuple({py_str(protocol_name(count.protocol)), py_str(tcp_state_name(count.state))}));
    const PyRef value(py_int(count.count));
    if (!kind || !value || PyDict_SetItem(by_kind.get(), kind.get(), value.get()) < 0) {
      return nullptr;
    }
  }
  return by_kind.release();
}

constexpr auto kGetProcessSamples = module_function(
    "_get_process_samples", FailureRule::RuntimeError, [] { return sample_processes(); },
    list_of<py_process_sample>);

constexpr auto kGetTrafficTotals = module_function(
    "_get_traffic_totals", FailureRule::NeverFails, [] { return traffic_by_process(); },
    py_traffic_totals);

constexpr auto kGetSocketCounts = module_function(
    "_get_socket_counts", FailureRule::RuntimeError, [] { return count_sockets(); },
    py_socket_counts);

constexpr auto kGetNetworkTraceEventsLost = module_function(
    "_get_network_trace_events_lost", FailureRule::NeverFails,
    [] { return network_trace_events_lost(); }, py_int);

// clang-format off
std::array g_functions = {
    method_def<kPyGetCpuUsage>(),
    method_def<kPyGetCpuInfo>(),
    method_def<kPyGetCpuTimes>(),
    method_def<kPyGetMemoryInfo>(),
    method_def<kPyGetDisks>(),
    method_def<kPyGetDiskIoStats>(),
    method_def<kPyGetSocketSummary>(),
    method_def<kGetConnections>(),
    method_def<kGetTcpConnections>(),
    method_def<kGetUdpSockets>(),
    method_def<kGetProcesses>(),
    method_def<kGetProcessCount>(),
    method_def<kGetProcessByPid>(),
    method_def<kGetProcessIo>(),
    method_def<kGetProcessCpuUsage>(),
    method_def<kGetProcessSocketStats>(),
    method_def<kGetProcessSocketQueues>(),
    method_def<kGetConnectionByPid>(),
    method_def<kGetConnectionByInode>(),
    method_def<kGetConnectionByLocalAddr>(),
    method_def<kGetConnectionByRemoteAddr>(),
    method_def<kGetConnectionByState>(),
    method_def<kListDir>(),
    method_def<kKillProcess>(),
    method_def<kStartTrackingChildren>(),
    method_def<kStartTrackingSockets>(),
    method_def<kStartTrackingQueues>(),
};

std::array g_tool_functions = {
    method_def<kGetProcessSamples>(),
    method_def<kGetTrafficTotals>(),
    method_def<kGetSocketCounts>(),
    method_def<kGetNetworkTraceEventsLost>(),
};
// clang-format on

}  // namespace

std::span<const TypeGetter> module_classes() {
  return kClasses;
}

std::span<PyMethodDef> module_functions() {
  return g_functions;
}

std::span<PyMethodDef> tool_functions() {
  return g_tool_functions;
}

}  // namespace hostlens::binding
