#include "binding/cpu_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"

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

constexpr auto kPyGetCpuInfo = module_function(
    "py_get_cpu_info", FailureRule::InternalFault, [] { return read_cpu_info(); }, to_py_cpu_info);

}  // namespace

PyTypeObject* py_cpu_info_type() {
  return g_cpu_info.type();
}

PyObject* to_py_cpu_info(const CpuInfo& record) {
  return g_cpu_info.make(record);
}

PyMethodDef py_get_cpu_info_def = method_def<kPyGetCpuInfo>();

}  // namespace hostlens::binding
