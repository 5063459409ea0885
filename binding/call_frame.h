// What every module function and method does around its core query: bind
// the arguments, convert them, and turn a failure into the function's
// exception.
#pragma once

#include <Python.h>

#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "binding/internal_fault.h"
#include "binding/interpreter_lock.h"
#include "hostlens/error.h"

namespace hostlens::binding {

// A function's name as messages show it ("kill_process" or
// "PySystemSummary.get_process_by_pid") and its parameter names.
template <std::size_t N>
struct Signature {
  const char* name;
  std::array<const char*, N> parameters;
};

// The bound arguments as borrowed references, in parameter order.
template <std::size_t N>
using Arguments = std::array<PyObject*, N>;

bool bind_arguments(const char* name, std::span<const char* const> parameters,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::span<PyObject*> bound);

template <std::size_t N>
std::optional<Arguments<N>> bind(const Signature<N>& signature, PyObject* const* args,
                                 Py_ssize_t nargs, PyObject* kwnames) {
  Arguments<N> bound{};
  if (!bind_arguments(signature.name, signature.parameters, args, nargs, kwnames, bound)) {
    return std::nullopt;
  }
  return bound;
}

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
// threads could not release are let go.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  release_deferred_references();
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

// The frame of a function or method with one parameter: binds the argument,
// converts it with convert(value, parameter name), and answers with
// answer(converted value).
template <class Convert, class Answer>
PyObject* call_with_one_argument(const Signature<1>& signature, PyObject* const* args,
                                 Py_ssize_t nargs, PyObject* kwnames, Convert convert,
                                 Answer answer) {
  return guarded([&]() -> PyObject* {
    const auto bound = bind(signature, args, nargs, kwnames);
    if (!bound) return nullptr;
    const auto value = convert((*bound)[0], signature.parameters[0]);
    if (!value) return nullptr;
    return answer(*value);
  });
}

}  // namespace hostlens::binding
