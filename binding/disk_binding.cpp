#include "binding/disk_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<DiskInfo>, 7> kDiskInfoFields = {{
    {"device", [](const DiskInfo& d) { return py_str(d.device); }},
    {"mount_point", [](const DiskInfo& d) { return py_str(d.mount_point); }},
    {"fs_type", [](const DiskInfo& d) { return py_str(d.fs_type); }},
    {"total_bytes", [](const DiskInfo& d) { return py_int(d.total_bytes); }},
    {"used_bytes", [](const DiskInfo& d) { return py_int(d.used_bytes); }},
    {"available_bytes", [](const DiskInfo& d) { return py_int(d.available_bytes); }},
    {"usage_percent", [](const DiskInfo& d) { return py_float(d.usage_percent); }},
}};

RecordClass<DiskInfo> g_disk_info("builtins.PyDiskInfo", kDiskInfoFields);

constexpr auto kPyGetDisks = module_function(
    "py_get_disks", FailureRule::RuntimeError, [] { return list_disks(); },
    list_of<to_py_disk_info>);

}  // namespace

PyTypeObject* py_disk_info_type() {
  return g_disk_info.type();
}

PyObject* to_py_disk_info(const DiskInfo& record) {
  return g_disk_info.make(record);
}

PyMethodDef py_get_disks_def = method_def<kPyGetDisks>();

}  // namespace hostlens::binding
