// A test-only module that reaches into the binding layer for what the
// public module cannot be made to do on a healthy host: raise the internal
// fault, and let a C++ exception escape a call body.
#include <Python.h>

#include <array>
#include <stdexcept>
#include <string>

#include "framework/call_frame.h"
#include "framework/internal_fault.h"

namespace {

using hostlens::binding::guarded;

PyObject* internal_fault_type(PyObject*, PyObject*) {
  return Py_XNewRef(hostlens::binding::internal_fault_type());
}

PyObject* throw_in_call(PyObject*, PyObject* message) {
  const char* text = PyUnicode_AsUTF8(message);
  if (text == nullptr) return nullptr;
  const std::string description = text;
  return guarded([&]() -> PyObject* {
    if (description.empty()) throw 42;
    throw std::runtime_error(description);
  });
}

PyObject* query_fault(PyObject*, PyObject*) {
  return hostlens::binding::raise_query_fault(
      hostlens::Error::windows_api("GlobalMemoryStatusEx failed: 0x80004005"));
}

std::array<PyMethodDef, 4> g_methods = {{
    {"internal_fault_type", internal_fault_type, METH_NOARGS, nullptr},
    {"throw_in_call", throw_in_call, METH_O, nullptr},
    {"query_fault", query_fault, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
}};

PyModuleDef g_module = {PyModuleDef_HEAD_INIT,
                        "_hostlens_probe",
                        nullptr,
                        0,
                        g_methods.data(),
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__hostlens_probe() {
  return PyModuleDef_Init(&g_module);
}
