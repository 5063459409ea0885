#include "binding/host_tools_binding.h"

#include <initializer_list>

#include "binding/framework/derived.h"
#include "binding/framework/py_ref.h"
#include "binding/framework/py_values.h"
#include "hostlens/host_tools.h"
#include "hostlens/trace_losses.h"

namespace hostlens::binding {
namespace {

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

}  // namespace

PyMethodDef get_process_samples_def = method_def<kGetProcessSamples>();
PyMethodDef get_traffic_totals_def = method_def<kGetTrafficTotals>();
PyMethodDef get_socket_counts_def = method_def<kGetSocketCounts>();
PyMethodDef get_network_trace_events_lost_def = method_def<kGetNetworkTraceEventsLost>();

}  // namespace hostlens::binding
