#include "binding/system_summary_binding.h"

#include <array>
#include <new>
#include <optional>
#include <vector>

#include "binding/call_frame.h"
#include "binding/counters_binding.h"
#include "binding/cpu_binding.h"
#include "binding/disk_binding.h"
#include "binding/memory_binding.h"
#include "binding/process_binding.h"
#include "binding/py_ref.h"
#include "binding/py_values.h"
#include "binding/socket_binding.h"
#include "hostlens/system_summary.h"

namespace hostlens::binding {
namespace {

struct SummaryObject {
  PyObject_HEAD SystemSummary summary;
};

const SystemSummary& stored(PyObject* self) {
  return reinterpret_cast<SummaryObject*>(self)->summary;
}

// The positional and keyword arguments of a type call as one vector call:
// the values in order and the tuple of keyword names. The values stay
// borrowed from args and kwargs.
struct VectorCall {
  std::vector<PyObject*> stack;
  Py_ssize_t positional = 0;
  PyRef kwnames;
};

std::optional<VectorCall> as_vector_call(PyObject* args, PyObject* kwargs) {
  VectorCall call;
  call.positional = PyTuple_GET_SIZE(args);
  for (Py_ssize_t i = 0; i < call.positional; ++i) call.stack.push_back(PyTuple_GET_ITEM(args, i));
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
    call.kwnames = PyRef(PyTuple_New(PyDict_GET_SIZE(kwargs)));
    if (!call.kwnames) return std::nullopt;
    Py_ssize_t position = 0;
    Py_ssize_t index = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      PyTuple_SET_ITEM(call.kwnames.get(), index++, Py_NewRef(key));
      call.stack.push_back(value);
    }
  }
  return call;
}

PyObject* summary_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Signature<1> kSignature{"PySystemSummary", {"sample_duration"}};
  return guarded([&]() -> PyObject* {
    const auto call = as_vector_call(args, kwargs);
    if (!call) return nullptr;
    return call_with_one_argument(kSignature, call->stack.data(), call->positional,
                                  call->kwnames.get(), convert_duration,
                                  [&](std::uint64_t duration_ms) -> PyObject* {
                                    auto gathered = gather_system_summary(duration_ms);
                                    if (!gathered.ok()) return raise_query_fault(gathered.error());
                                    PyObject* self = type->tp_alloc(type, 0);
                                    if (self == nullptr) return nullptr;
                                    new (&reinterpret_cast<SummaryObject*>(self)->summary)
                                        SystemSummary(std::move(gathered).value());
                                    return self;
                                  });
  });
}

void summary_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<SummaryObject*>(self)->summary.~SystemSummary();
  type->tp_free(self);
  Py_DECREF(type);
}

// What the attributes and the methods without arguments hand out.
PyObject* memory_of(PyObject* self) {
  return to_py_memory_info(stored(self).memory);
}
PyObject* cpu_of(PyObject* self) {
  return to_py_cpu_info(stored(self).cpu);
}
PyObject* disks_of(PyObject* self) {
  return py_list(stored(self).disks, to_py_disk_info);
}
PyObject* socket_summary_of(PyObject* self) {
  return to_py_socket_summary(stored(self).socket_summary);
}
PyObject* connections_of(PyObject* self) {
  return py_list(stored(self).connections,
                 [](const ConnectionView& connection) { return to_py_connection(connection); });
}
PyObject* process_count_of(PyObject* self) {
  return py_int(stored(self).process_count());
}
PyObject* processes_of(PyObject* self) {
  return py_list(stored(self).processes, to_py_process);
}
PyObject* cpu_usage_of(PyObject* self) {
  return to_py_cpu_usage(stored(self).cpu_usage);
}

template <PyObject* (*Read)(PyObject*)>
PyObject* getter(PyObject* self, void* /*closure*/) {
  return guarded([&] { return Read(self); });
}

template <PyObject* (*Read)(PyObject*)>
PyObject* no_argument_method(PyObject* self, PyObject* /*unused*/) {
  return guarded([&] { return Read(self); });
}

PyObject* connection_or_none(const ConnectionView* connection) {
  if (connection == nullptr) Py_RETURN_NONE;
  return to_py_connection(*connection);
}

PyObject* get_process_by_pid(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"PySystemSummary.get_process_by_pid", {"pid"}};
  return call_with_one_argument(kSignature, args, nargs, kwnames, convert_pid,
                                [&](std::uint32_t pid) -> PyObject* {
                                  const ProcessInfo* process = stored(self).process_by_pid(pid);
                                  if (process == nullptr) Py_RETURN_NONE;
                                  return to_py_process(*process);
                                });
}

PyObject* get_connection_by_pid(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"PySystemSummary.get_connection_by_pid", {"pid"}};
  return call_with_one_argument(
      kSignature, args, nargs, kwnames, convert_pid,
      [&](std::uint32_t pid) { return connection_or_none(stored(self).connection_by_pid(pid)); });
}

PyObject* get_connection_by_inode(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"PySystemSummary.get_connection_by_inode", {"inode"}};
  return call_with_one_argument(
      kSignature, args, nargs, kwnames, convert_u64, [&](std::uint64_t inode) {
        return connection_or_none(stored(self).connection_by_inode(inode));
      });
}

// A text to compare with the stored ones. A str with a lone surrogate has no
// UTF-8 form and equals no stored text: it is looked for as a text that no
// stored one can be (a byte that never occurs in UTF-8).
std::optional<std::string> convert_stored_text(PyObject* value, const char* parameter) {
  auto text = convert_text(value, parameter);
  if (!text && clear_unencodable_text_error()) return std::string(1, '\xFF');
  return text;
}

// The stored texts are compared as they are: no parsing, no case folding.
PyObject* get_connection_by_local_addr(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                       PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"PySystemSummary.get_connection_by_local_addr",
                                           {"local_addr"}};
  return call_with_one_argument(
      kSignature, args, nargs, kwnames, convert_stored_text, [&](const std::string& text) {
        return connection_or_none(stored(self).connection_by_local_addr(text));
      });
}

PyObject* get_connection_by_remote_addr(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"PySystemSummary.get_connection_by_remote_addr",
                                           {"remote_addr"}};
  return call_with_one_argument(
      kSignature, args, nargs, kwnames, convert_stored_text, [&](const std::string& text) {
        return connection_or_none(stored(self).connection_by_remote_addr(text));
      });
}

PyObject* get_connection_by_state(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"PySystemSummary.get_connection_by_state", {"state"}};
  return call_with_one_argument(
      kSignature, args, nargs, kwnames, convert_stored_text, [&](const std::string& text) {
        return py_list(stored(self).connections_in_state(text),
                       [](const ConnectionView& c) { return to_py_connection(c); });
      });
}

constexpr int kFastcall = METH_FASTCALL | METH_KEYWORDS;

// Methods in their registration order.
std::array<PyMethodDef, 15> g_methods = {{
    {"get_connections", no_argument_method<connections_of>, METH_NOARGS,
     "get_connections($self)\n--\n\n"},
    {"get_processes", no_argument_method<processes_of>, METH_NOARGS,
     "get_processes($self)\n--\n\n"},
    {"get_process_count", no_argument_method<process_count_of>, METH_NOARGS,
     "get_process_count($self)\n--\n\n"},
    {"get_process_by_pid", fastcall(get_process_by_pid), kFastcall,
     "get_process_by_pid($self, pid)\n--\n\n"},
    {"get_connection_by_pid", fastcall(get_connection_by_pid), kFastcall,
     "get_connection_by_pid($self, pid)\n--\n\n"},
    {"get_connection_by_inode", fastcall(get_connection_by_inode), kFastcall,
     "get_connection_by_inode($self, inode)\n--\n\n"},
    {"get_connection_by_local_addr", fastcall(get_connection_by_local_addr), kFastcall,
     "get_connection_by_local_addr($self, local_addr)\n--\n\n"},
    {"get_connection_by_remote_addr", fastcall(get_connection_by_remote_addr), kFastcall,
     "get_connection_by_remote_addr($self, remote_addr)\n--\n\n"},
    {"get_connection_by_state", fastcall(get_connection_by_state), kFastcall,
     "get_connection_by_state($self, state)\n--\n\n"},
    {"get_cpu_usage", no_argument_method<cpu_usage_of>, METH_NOARGS,
     "get_cpu_usage($self)\n--\n\n"},
    {"get_cpu_info", no_argument_method<cpu_of>, METH_NOARGS, "get_cpu_info($self)\n--\n\n"},
    {"get_memory_info", no_argument_method<memory_of>, METH_NOARGS,
     "get_memory_info($self)\n--\n\n"},
    {"get_disks", no_argument_method<disks_of>, METH_NOARGS, "get_disks($self)\n--\n\n"},
    {"get_socket_summary", no_argument_method<socket_summary_of>, METH_NOARGS,
     "get_socket_summary($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
}};

// Attributes in their order.
std::array<PyGetSetDef, 9> g_attributes = {{
    {"memory", getter<memory_of>, nullptr, nullptr, nullptr},
    {"cpu", getter<cpu_of>, nullptr, nullptr, nullptr},
    {"disks", getter<disks_of>, nullptr, nullptr, nullptr},
    {"socket_summary", getter<socket_summary_of>, nullptr, nullptr, nullptr},
    {"connections", getter<connections_of>, nullptr, nullptr, nullptr},
    {"process_count", getter<process_count_of>, nullptr, nullptr, nullptr},
    {"processes", getter<processes_of>, nullptr, nullptr, nullptr},
    {"cpu_usage", getter<cpu_usage_of>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
}};

std::array<PyType_Slot, 6> g_slots = {{
    {Py_tp_new, reinterpret_cast<void*>(&summary_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&summary_dealloc)},
    {Py_tp_methods, g_methods.data()},
    {Py_tp_getset, g_attributes.data()},
    {Py_tp_doc, const_cast<char*>("PySystemSummary(sample_duration)\n--\n\n")},
    {0, nullptr},
}};

// Constructible from Python, but not subclassable; instances hold no Python
// references, so the cycle collector does not track them.
PyType_Spec g_spec = {"builtins.PySystemSummary", static_cast<int>(sizeof(SummaryObject)), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, g_slots.data()};

PyTypeObject* g_type = nullptr;

}  // namespace

PyTypeObject* py_system_summary_type() {
  if (g_type == nullptr) g_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_spec));
  return g_type;
}

}  // namespace hostlens::binding
