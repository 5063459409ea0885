#include "binding/directory_binding.h"

#include <array>

#include "binding/call_frame.h"
#include "binding/py_values.h"
#include "binding/record_class.h"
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

// A new list of new PyDirEntry, moving each record into its instance.
PyObject* to_py_dir_entries(std::vector<DirEntry> entries) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(entries.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PyObject* entry = g_dir_entry.make(std::move(entries[i]));
    if (entry == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
  }
  return list.release();
}

PyObject* list_dir(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) {
  static constexpr Signature<1> kSignature{"list_dir", {"path"}};
  return guarded([&]() -> PyObject* {
    const auto bound = bind(kSignature, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto path = convert_text((*bound)[0], "path");
    if (!path) return nullptr;
    auto entries = hostlens::list_dir(*path);
    if (!entries.ok()) return raise_os_error(list_dir_error_message(*path, entries.error()));
    return to_py_dir_entries(std::move(entries).value());
  });
}

}  // namespace

PyTypeObject* py_dir_entry_type() {
  return g_dir_entry.type();
}

PyMethodDef list_dir_def = {"list_dir", fastcall(list_dir), METH_FASTCALL | METH_KEYWORDS,
                            "list_dir(path)\n--\n\n"};

}  // namespace hostlens::binding
