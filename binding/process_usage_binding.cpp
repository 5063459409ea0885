#include "binding/process_usage_binding.h"

#include <array>

#include "binding/call_frame.h"
#include "binding/py_values.h"
#include "binding/record_class.h"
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

PyObject* get_process_io(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"get_process_io", {"pid"}};
  return guarded([&]() -> PyObject* {
    const auto bound = bind(kSignature, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto pid = convert_pid((*bound)[0], "pid");
    if (!pid) return nullptr;
    auto io = process_io(*pid);
    if (!io.ok()) return raise_debug_runtime_error(io.error());
    return g_process_io_info.make(std::move(io).value());
  });
}

PyObject* get_process_cpu_usage(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static constexpr Signature<2> kSignature{"get_process_cpu_usage", {"pid", "sample_duration"}};
  return guarded([&]() -> PyObject* {
    const auto bound = bind(kSignature, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto pid = convert_pid((*bound)[0], "pid");
    if (!pid) return nullptr;
    const auto milliseconds = convert_duration((*bound)[1], "sample_duration");
    if (!milliseconds) return nullptr;
    const auto usage = process_cpu_usage(*pid, *milliseconds);
    if (!usage.ok()) return raise_debug_runtime_error(usage.error());
    return py_float(usage.value());
  });
}

PyObject* kill_process(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"kill_process", {"pid"}};
  return guarded([&]() -> PyObject* {
    const auto bound = bind(kSignature, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto pid = convert_pid((*bound)[0], "pid");
    if (!pid) return nullptr;
    const Status terminated = terminate_process(*pid);
    if (!terminated.ok()) return raise_prefixed_runtime_error("kill_process: ", terminated.error());
    Py_RETURN_NONE;
  });
}

}  // namespace

PyTypeObject* py_process_io_info_type() {
  return g_process_io_info.type();
}

PyMethodDef get_process_io_def = {"get_process_io", fastcall(get_process_io),
                                  METH_FASTCALL | METH_KEYWORDS, "get_process_io(pid)\n--\n\n"};
PyMethodDef get_process_cpu_usage_def = {"get_process_cpu_usage", fastcall(get_process_cpu_usage),
                                         METH_FASTCALL | METH_KEYWORDS,
                                         "get_process_cpu_usage(pid, sample_duration)\n--\n\n"};
PyMethodDef kill_process_def = {"kill_process", fastcall(kill_process),
                                METH_FASTCALL | METH_KEYWORDS, "kill_process(pid)\n--\n\n"};

}  // namespace hostlens::binding
