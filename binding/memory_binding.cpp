#include "binding/memory_binding.h"

#include <array>

#include "binding/call_frame.h"
#include "binding/py_values.h"
#include "binding/record_class.h"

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

PyObject* py_get_memory_info(PyObject* /*module*/, PyObject* /*unused*/) {
  return guarded([]() -> PyObject* {
    const auto info = read_memory_info();
    if (!info.ok()) return raise_query_fault(info.error());
    return to_py_memory_info(info.value());
  });
}

}  // namespace

PyTypeObject* py_memory_info_type() {
  return g_memory_info.type();
}

PyObject* to_py_memory_info(const MemoryInfo& record) {
  return g_memory_info.make(record);
}

PyMethodDef py_get_memory_info_def = {"py_get_memory_info", py_get_memory_info, METH_NOARGS,
                                      "py_get_memory_info()\n--\n\n"};

}  // namespace hostlens::binding
