#include "binding/process_binding.h"

#include <array>

#include "binding/call_frame.h"
#include "binding/py_values.h"
#include "binding/record_class.h"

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

PyObject* get_processes(PyObject* /*module*/, PyObject* /*unused*/) {
  return guarded([]() -> PyObject* {
    const auto processes = list_processes();
    if (!processes.ok()) return raise_debug_runtime_error(processes.error());
    return py_list(processes.value(), to_py_process);
  });
}

PyObject* get_process_count(PyObject* /*module*/, PyObject* /*unused*/) {
  return guarded([]() -> PyObject* {
    const auto count = count_processes();
    if (!count.ok()) return raise_debug_runtime_error(count.error());
    return py_int(count.value());
  });
}

PyObject* get_process_by_pid(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_process_by_pid", {"pid"}};
  return call_with_one_argument(kSignature, args, nargs, kwnames, convert_pid,
                                [](std::uint32_t pid) -> PyObject* {
                                  const auto process = process_by_pid(pid);
                                  if (!process.ok())
                                    return raise_debug_runtime_error(process.error());
                                  if (!process.value()) Py_RETURN_NONE;
                                  return to_py_process(*process.value());
                                });
}

}  // namespace

PyTypeObject* py_process_info_type() {
  return g_process_info.type();
}

PyObject* to_py_process(const ProcessInfo& record) {
  return g_process_info.make(ProcessView{record.pid, record.name, join_command(record.cmdline),
                                         process_status_text(record.status), record.memory_usage});
}

PyMethodDef get_processes_def = {"get_processes", get_processes, METH_NOARGS,
                                 "get_processes()\n--\n\n"};
PyMethodDef get_process_count_def = {"get_process_count", get_process_count, METH_NOARGS,
                                     "get_process_count()\n--\n\n"};
PyMethodDef get_process_by_pid_def = {"get_process_by_pid", fastcall(get_process_by_pid),
                                      METH_FASTCALL | METH_KEYWORDS,
                                      "get_process_by_pid(pid)\n--\n\n"};

}  // namespace hostlens::binding
