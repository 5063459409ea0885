#include "binding/directory_binding.h"

#include <array>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"
#include "binding/framework/record_class.h"
#include "hostlens/directory.h"

namespace hostlens::binding {
namespace {

constexpr std::array<Field<DirEntry>, 4> kDirEntryFields = {{
    {"name", [](const DirEntry& e) { return py_str(e.name); }},
    {"path", [](const DirEntry& e) { return py_str(e.path); }},
    {"is_dir", [](const DirEntry& e) { return py_bool(e.is_dir); }},
    {"size", [](const DirEntry& e) { return py_int(e.size); }},
}};

RecordClass<DirEntry> g_dir_entry("builtins.PyDirEntry", kDirEntryFields);

PyObject* make_dir_entry(DirEntry entry) {
  return g_dir_entry.make(std::move(entry));
}

constexpr auto kListDir = module_function(
    "list_dir", FailureRule::OsErrorWithPath,
    [](const std::string& path) { return hostlens::list_dir(path); }, list_of<make_dir_entry>,
    Parameter("path", convert_text));

}  // namespace

PyTypeObject* py_dir_entry_type() {
  return g_dir_entry.type();
}

PyMethodDef list_dir_def = method_def<kListDir>();

}  // namespace hostlens::binding
