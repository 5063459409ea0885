#include "binding/memory_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<MemoryInfo>, 5> kMemoryInfoFields = {{
    {"total", [](const MemoryInfo& m) { return py_int(m.total); }},
    {"available", [](const MemoryInfo& m) { return py_int(m.available); }},
    {"used", [](const MemoryInfo& m) { return py_int(m.used); }},
    {"free", [](const MemoryInfo& m) { return py_int(m.free); }},
    {"usage_percent", [](const MemoryInfo& m) { return py_float(m.usage_percent); }},
}};

RecordClass<MemoryInfo> g_memory_info("builtins.PyMemoryInfo", kMemoryInfoFields);

constexpr auto kPyGetMemoryInfo = module_function(
    "py_get_memory_info", FailureRule::InternalFault, [] { return read_memory_info(); },
    to_py_memory_info);

}  // namespace

PyTypeObject* py_memory_info_type() {
  return g_memory_info.type();
}

PyObject* to_py_memory_info(const MemoryInfo& record) {
  return g_memory_info.make(record);
}

PyMethodDef py_get_memory_info_def = method_def<kPyGetMemoryInfo>();

}  // namespace hostlens::binding
