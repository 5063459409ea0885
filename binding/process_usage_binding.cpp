#include "binding/process_usage_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"
#include "hostlens/process_termination.h"
#include "hostlens/process_usage.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<ProcessIoInfo>, 7> kProcessIoFields = {{
    {"pid", [](const ProcessIoInfo& io) { return py_int(io.pid); }},
    {"read_bytes", [](const ProcessIoInfo& io) { return py_int(io.read_bytes); }},
    {"write_bytes", [](const ProcessIoInfo& io) { return py_int(io.write_bytes); }},
    {"read_chars", [](const ProcessIoInfo& io) { return py_int(io.read_chars); }},
    {"write_chars", [](const ProcessIoInfo& io) { return py_int(io.write_chars); }},
    {"read_ops", [](const ProcessIoInfo& io) { return py_int(io.read_ops); }},
    {"write_ops", [](const ProcessIoInfo& io) { return py_int(io.write_ops); }},
}};

RecordClass<ProcessIoInfo> g_process_io_info("builtins.PyProcessIoInfo", kProcessIoFields);

PyObject* make_process_io_info(ProcessIoInfo io) {
  return g_process_io_info.make(std::move(io));
}

constexpr auto kGetProcessIo = module_function(
    "get_process_io", FailureRule::RuntimeError, [](std::uint32_t pid) { return process_io(pid); },
    make_process_io_info, Parameter("pid", convert_pid));

constexpr auto kGetProcessCpuUsage = module_function(
    "get_process_cpu_usage", FailureRule::RuntimeError,
    [](std::uint32_t pid, std::uint64_t milliseconds) {
      return process_cpu_usage(pid, milliseconds);
    },
    py_float, Parameter("pid", convert_pid), Parameter("sample_duration", convert_duration));

constexpr auto kKillProcess = module_function(
    "kill_process", FailureRule::RuntimeErrorWithName,
    [](std::uint32_t pid) { return terminate_process(pid); }, as_none,
    Parameter("pid", convert_pid));

}  // namespace

PyTypeObject* py_process_io_info_type() {
  return g_process_io_info.type();
}

PyMethodDef get_process_io_def = method_def<kGetProcessIo>();
PyMethodDef get_process_cpu_usage_def = method_def<kGetProcessCpuUsage>();
PyMethodDef kill_process_def = method_def<kKillProcess>();

}  // namespace hostlens::binding
