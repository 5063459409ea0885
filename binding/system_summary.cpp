// PySystemSummary: the host gathered in its constructor, answered from the
// gathered data by its attributes and methods.
#include "hostlens/system_summary.h"

#include <array>
#include <optional>
#include <string>

#include "classes.h"
#include "framework/derived.h"
#include "framework/native_object.h"
#include "framework/py_values.h"

namespace hostlens::binding {
namespace {

using SummaryObject = NativeObject<SystemSummary>;

const SystemSummary& stored(PyObject* self) {
  return SummaryObject::value_of(self);
}

PyObject* make_summary(PyTypeObject* type, SystemSummary&& summary) {
  return SummaryObject::make(type, std::move(summary));
}

constexpr auto kNew = constructor(
    "PySystemSummary", FailureRule::InternalFault,
    [](std::uint64_t duration_ms) { return gather_system_summary(duration_ms); }, make_summary,
    Parameter("sample_duration", convert_duration));

template <class Query, class Answer, class... Values>
constexpr auto summary_method(const char* name, Query query, Answer answer,
                              Parameter<Values>... parameters) {
  return method("PySystemSummary", name, stored, FailureRule::NeverFails, query, answer,
                parameters...);
}

// A text to compare with the stored ones. A str with a lone surrogate has no
// UTF-8 form and equals no stored text: it is looked for as a text that no
// stored one can be (a byte that never occurs in UTF-8).
std::optional<std::string> convert_stored_text(PyObject* value, const char* parameter) {
  auto text = convert_text(value, parameter);
  if (!text && clear_unencodable_text_error()) return std::string(1, '\xFF');
  return text;
}

// What the methods without parameters hand out is also what the attributes
// show.
constexpr auto kConnections = summary_method(
    "get_connections", [](const SystemSummary& s) -> const auto& { return s.connections; },
    list_of<to_py_connection_view>);
constexpr auto kProcesses = summary_method(
    "get_processes", [](const SystemSummary& s) -> const auto& { return s.processes; },
    list_of<to_py_process>);
constexpr auto kProcessCount = summary_method(
    "get_process_count", [](const SystemSummary& s) { return s.process_count(); }, py_int);
constexpr auto kCpuUsage = summary_method(
    "get_cpu_usage", [](const SystemSummary& s) -> const auto& { return s.cpu_usage; },
    to_py_cpu_usage);
constexpr auto kCpu = summary_method(
    "get_cpu_info", [](const SystemSummary& s) -> const auto& { return s.cpu; }, to_py_cpu_info);
constexpr auto kMemory = summary_method(
    "get_memory_info", [](const SystemSummary& s) -> const auto& { return s.memory; },
    to_py_memory_info);
constexpr auto kDisks = summary_method(
    "get_disks", [](const SystemSummary& s) -> const auto& { return s.disks; },
    list_of<to_py_disk_info>);
constexpr auto kSocketSummary = summary_method(
    "get_socket_summary", [](const SystemSummary& s) -> const auto& { return s.socket_summary; },
    to_py_socket_summary);

// The lookups compare the stored texts as they are: no parsing, no case
// folding.
constexpr auto kProcessByPid = summary_method(
    "get_process_by_pid",
    [](const SystemSummary& s, std::uint32_t pid) { return s.process_by_pid(pid); },
    or_none<to_py_process>, Parameter("pid", convert_pid));
constexpr auto kConnectionByPid = summary_method(
    "get_connection_by_pid",
    [](const SystemSummary& s, std::uint32_t pid) { return s.connection_by_pid(pid); },
    or_none<to_py_connection_view>, Parameter("pid", convert_pid));
constexpr auto kConnectionByInode = summary_method(
    "get_connection_by_inode",
    [](const SystemSummary& s, std::uint64_t inode) { return s.connection_by_inode(inode); },
    or_none<to_py_connection_view>, Parameter("inode", convert_u64));
constexpr auto kConnectionByLocalAddr = summary_method(
    "get_connection_by_local_addr",
    [](const SystemSummary& s, const std::string& text) {
      return s.connection_by_local_addr(text);
    },
    or_none<to_py_connection_view>, Parameter("local_addr", convert_stored_text));
constexpr auto kConnectionByRemoteAddr = summary_method(
    "get_connection_by_remote_addr",
    [](const SystemSummary& s, const std::string& text) {
      return s.connection_by_remote_addr(text);
    },
    or_none<to_py_connection_view>, Parameter("remote_addr", convert_stored_text));
constexpr auto kConnectionsInState = summary_method(
    "get_connection_by_state",
    [](const SystemSummary& s, const std::string& text) { return s.connections_in_state(text); },
    list_of<to_py_connection_view>, Parameter("state", convert_stored_text));

// Methods in their registration order.
std::array<PyMethodDef, 15> g_methods = {
    method_def<kConnections>(),
    method_def<kProcesses>(),
    method_def<kProcessCount>(),
    method_def<kProcessByPid>(),
    method_def<kConnectionByPid>(),
    method_def<kConnectionByInode>(),
    method_def<kConnectionByLocalAddr>(),
    method_def<kConnectionByRemoteAddr>(),
    method_def<kConnectionsInState>(),
    method_def<kCpuUsage>(),
    method_def<kCpu>(),
    method_def<kMemory>(),
    method_def<kDisks>(),
    method_def<kSocketSummary>(),
    PyMethodDef{nullptr, nullptr, 0, nullptr},
};

// Attributes in their order.
std::array<PyGetSetDef, 9> g_attributes = {
    attribute_def<kMemory>("memory"),
    attribute_def<kCpu>("cpu"),
    attribute_def<kDisks>("disks"),
    attribute_def<kSocketSummary>("socket_summary"),
    attribute_def<kConnections>("connections"),
    attribute_def<kProcessCount>("process_count"),
    attribute_def<kProcesses>("processes"),
    attribute_def<kCpuUsage>("cpu_usage"),
    PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr},
};

using NewSlots = ConstructorSlots<kNew>;

std::array<PyType_Slot, 6> g_slots = {{
    {Py_tp_new, reinterpret_cast<void*>(NewSlots::kNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&SummaryObject::dealloc)},
    {Py_tp_methods, g_methods.data()},
    {Py_tp_getset, g_attributes.data()},
    {Py_tp_doc, const_cast<char*>(NewSlots::doc())},
    {0, nullptr},
}};

// Constructible from Python, but not subclassable; instances hold no Python
// references, so the cycle collector does not track them.
PyType_Spec g_spec = {"builtins.PySystemSummary", SummaryObject::kSize, 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, g_slots.data()};

PyTypeObject* g_type = nullptr;

}  // namespace

PyTypeObject* py_system_summary_type() {
  if (g_type != nullptr) return g_type;
  g_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&g_spec));
  // Calling the class goes straight to its frame, with no argument tuple.
  if (g_type != nullptr) g_type->tp_vectorcall = NewSlots::kVectorcall;
  return g_type;
}

}  // namespace hostlens::binding
