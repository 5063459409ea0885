#include "binding/cpu_binding.h"

#include <array>

#include "binding/call_frame.h"
#include "binding/py_values.h"
#include "binding/record_class.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<CpuInfo>, 5> kCpuInfoFields = {{
    {"physical_cores", [](const CpuInfo& c) { return py_int(c.physical_cores); }},
    {"logical_cores", [](const CpuInfo& c) { return py_int(c.logical_cores); }},
    {"model_name", [](const CpuInfo& c) { return py_str(c.model_name); }},
    {"vendor", [](const CpuInfo& c) { return py_str(c.vendor); }},
    {"frequency_mhz", [](const CpuInfo& c) { return py_int(c.frequency_mhz); }},
}};

RecordClass<CpuInfo> g_cpu_info("builtins.PyCpuInfo", kCpuInfoFields);

PyObject* py_get_cpu_info(PyObject* /*module*/, PyObject* /*unused*/) {
  return guarded([]() -> PyObject* {
    const auto info = read_cpu_info();
    if (!info.ok()) return raise_query_fault(info.error());
    return to_py_cpu_info(info.value());
  });
}

}  // namespace

PyTypeObject* py_cpu_info_type() {
  return g_cpu_info.type();
}

PyObject* to_py_cpu_info(const CpuInfo& record) {
  return g_cpu_info.make(record);
}

PyMethodDef py_get_cpu_info_def = {"py_get_cpu_info", py_get_cpu_info, METH_NOARGS,
                                   "py_get_cpu_info()\n--\n\n"};

}  // namespace hostlens::binding
