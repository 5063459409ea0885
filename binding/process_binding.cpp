#include "binding/process_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"

namespace hostlens::binding {
namespace {

// What PyProcessInfo shows of a process.
struct ProcessView {
  std::uint32_t pid;
  std::string name;
  std::string command;
  std::string_view status;
  std::uint64_t memory_usage;
};

constexpr std::array<Field<ProcessView>, 5> kProcessFields = {{
    {"pid", [](const ProcessView& p) { return py_int(p.pid); }},
    {"name", [](const ProcessView& p) { return py_str(p.name); }},
    {"command", [](const ProcessView& p) { return py_str(p.command); }},
    {"status", [](const ProcessView& p) { return py_str(p.status); }},
    {"memory_usage", [](const ProcessView& p) { return py_int(p.memory_usage); }},
}};

RecordClass<ProcessView> g_process_info("builtins.PyProcessInfo", kProcessFields);

constexpr auto kGetProcesses = module_function(
    "get_processes", FailureRule::RuntimeError, [] { return list_processes(); },
    list_of<to_py_process>);

constexpr auto kGetProcessCount = module_function(
    "get_process_count", FailureRule::RuntimeError, [] { return count_processes(); }, py_int);

constexpr auto kGetProcessByPid = module_function(
    "get_process_by_pid", FailureRule::RuntimeError,
    [](std::uint32_t pid) { return process_by_pid(pid); }, or_none<to_py_process>,
    Parameter("pid", convert_pid));

}  // namespace

PyTypeObject* py_process_info_type() {
  return g_process_info.type();
}

PyObject* to_py_process(const ProcessInfo& record) {
  return g_process_info.make(ProcessView{record.pid, record.name, join_command(record.cmdline),
                                         process_status_text(record.status), record.memory_usage});
}

PyMethodDef get_processes_def = method_def<kGetProcesses>();
PyMethodDef get_process_count_def = method_def<kGetProcessCount>();
PyMethodDef get_process_by_pid_def = method_def<kGetProcessByPid>();

}  // namespace hostlens::binding
