#include "framework/internal_fault.h"

#include <string>

#include "framework/py_ref.h"

namespace hostlens::binding {
namespace {

PyObject* g_internal_fault = nullptr;

constexpr const char* kDoc =
    "Signals an internal fault of the hostlens module.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception,\n"
    "so that it normally propagates to the top of the program.";

}  // namespace

PyObject* internal_fault_type() {
  if (g_internal_fault == nullptr) {
    g_internal_fault =
        PyErr_NewExceptionWithDoc("hostlens.InternalFault", kDoc, PyExc_BaseException, nullptr);
  }
  return g_internal_fault;
}

PyObject* raise_internal_fault(std::string_view message) {
  PyObject* type = internal_fault_type();
  if (type == nullptr) return nullptr;
  const PyRef text(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (!text) return nullptr;
  PyErr_SetObject(type, text.get());
  return nullptr;
}

PyObject* raise_query_fault(const Error& error) {
  return raise_internal_fault("a query returned an error where a value was required: " +
                              error.debug());
}

}  // namespace hostlens::binding
