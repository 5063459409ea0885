// What every module function and method does around its core query: bind
// the arguments, convert them, and turn a failure into the function's
// exception.
#pragma once

#include <Python.h>

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/internal_fault.h"
#include "framework/interpreter_lock.h"
#include "hostlens/error.h"

namespace hostlens::binding {

// Binds the arguments of a call to the parameters, by position and by
// keyword, into bound (one slot per parameter, all required). On a failure
// it sets TypeError with CPython's wording, naming the function as name
// ("kill_process" or "PySystemSummary.get_process_by_pid").
bool bind_arguments(const char* name, std::span<const char* const> parameters,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::span<PyObject*> bound);

// The method-table form of a METH_FASTCALL | METH_KEYWORDS function.
using FastcallFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
inline PyCFunction fastcall(FastcallFunction function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Argument conversions; each sets the exception and returns nullopt on
// failure.
std::optional<std::uint32_t> convert_pid(PyObject* value, const char* parameter);
std::optional<std::uint64_t> convert_u64(PyObject* value, const char* parameter);
// None means the default of 500 ms.
std::optional<std::uint64_t> convert_duration(PyObject* value, const char* parameter);
std::optional<std::string> convert_text(PyObject* value, const char* parameter);
// Any object, borrowed from the call.
std::optional<PyObject*> convert_object(PyObject* value, const char* parameter);
// After convert_text failed: whether the argument was a str without a UTF-8
// form (it holds a lone surrogate). If so, the encoding error is cleared,
// for the caller to answer as for any other text it cannot use.
bool clear_unencodable_text_error();

// The failure rules. Each sets the exception and returns null.
PyObject* raise_debug_runtime_error(const Error& error);         // rule A
PyObject* raise_prefixed_runtime_error(std::string_view prefix,  // rule B
                                       const Error& error);
PyObject* raise_os_error(std::string_view message);  // rule C
PyObject* raise_value_error(std::string_view message);

// Runs a call body; a C++ exception escaping it becomes InternalFault.
// Entering the module is also when references that the module's own
// threads could not release are let go, and when the end of the
// interpreter starts being watched for, so that the diagnostic lines still
// queued then are written. A call made while the interpreter cannot watch
// any more (a first call from a finaliser at exit) goes on without.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  release_deferred_references();
  if (!watch_interpreter_exit()) PyErr_Clear();
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return raise_internal_fault("out of memory");
  } catch (const std::exception& fault) {
    return raise_internal_fault(fault.what());
  } catch (...) {
    return raise_internal_fault("internal fault without a description");
  }
}

}  // namespace hostlens::binding
