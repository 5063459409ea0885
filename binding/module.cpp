// The module object: its definition, and the registration step that adds
// the classes and functions in their fixed order, each also named in
// __all__. The order is part of the module's interface.
#include <Python.h>

#include <array>

#include "framework/call_frame.h"
#include "framework/py_ref.h"
#include "module_table.h"

namespace hostlens::binding {
namespace {

// Appends name to the module's __all__ (made on first use) and sets the
// attribute.
bool add_to_module(PyObject* module, PyObject* name, PyObject* object) {
  PyObject* all_names = nullptr;
  if (PyObject_GetOptionalAttrString(module, "__all__", &all_names) < 0) return false;
  PyRef all(all_names);
  if (!all) {
    all = PyRef(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
  } else if (!PyList_Check(all.get())) {
    PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
    return false;
  }
  if (PyList_Append(all.get(), name) < 0) return false;
  return PyObject_SetAttr(module, name, object) == 0;
}

int register_module(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "hostlens registration needs a module object");
    return -1;
  }
  for (const TypeGetter type_of : module_classes()) {
    PyTypeObject* type = type_of();
    if (type == nullptr) return -1;
    const PyRef name(PyType_GetName(type));
    if (!name || !add_to_module(module, name.get(), reinterpret_cast<PyObject*>(type))) return -1;
  }
  for (PyMethodDef& definition : module_functions()) {
    const PyRef function(PyCMethod_New(&definition, nullptr, nullptr, nullptr));
    if (!function) return -1;
    const PyRef name(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name || !add_to_module(module, name.get(), function.get())) return -1;
  }
  // The tool functions are attributes only, never named in __all__.
  for (PyMethodDef& definition : tool_functions()) {
    const PyRef function(PyCMethod_New(&definition, nullptr, nullptr, nullptr));
    if (!function || PyObject_SetAttrString(module, definition.ml_name, function.get()) < 0) {
      return -1;
    }
  }
  return 0;
}

// The class types, the exit handler and the trackers' threads serve one
// interpreter: the main one. CPython refuses only isolated subinterpreters
// on the strength of the slot below, so every other one is refused here.
bool in_main_interpreter() {
  if (PyInterpreterState_Get() == PyInterpreterState_Main()) return true;
  PyErr_SetString(PyExc_ImportError, "module hostlens does not support loading in subinterpreters");
  return false;
}

int exec_module(PyObject* module) {
  if (!in_main_interpreter()) return -1;
  PyObject* result = guarded(
      [&]() -> PyObject* { return register_module(module) == 0 ? Py_NewRef(Py_None) : nullptr; });
  if (result == nullptr) return -1;
  Py_DECREF(result);
  return 0;
}

// The class types are shared by every module object of the process, which
// is only sound within one interpreter (see in_main_interpreter).
std::array<PyModuleDef_Slot, 4> g_slots = {{
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
}};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "hostlens", "", 0, nullptr, g_slots.data(), nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace hostlens::binding

PyMODINIT_FUNC PyInit_hostlens() {
  return PyModuleDef_Init(&hostlens::binding::g_module);
}
