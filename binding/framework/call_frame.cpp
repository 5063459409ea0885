#include "framework/call_frame.h"

#include <algorithm>
#include <array>
#include <limits>

#include "framework/py_ref.h"

namespace hostlens::binding {
namespace {

constexpr std::uint64_t kDefaultDurationMs = 500;

PyObject* raise_with_message(PyObject* type, std::string_view message) {
  const PyRef text(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

std::string quoted_list(std::span<const char* const> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    list += '\'';
    list += names[i];
    list += '\'';
  }
  return list;
}

bool raise_missing(const char* name, std::span<const char* const> missing) {
  const std::size_t count = missing.size();
  raise_with_message(PyExc_TypeError, std::string(name) + "() missing " + std::to_string(count) +
                                          " required positional " +
                                          (count == 1 ? "argument" : "arguments") + ": " +
                                          quoted_list(missing));
  return false;
}

// Replaces a TypeError raised while converting a parameter with one whose
// message names the parameter; other errors pass unchanged.
void prefix_type_error(const char* parameter) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyRef original(PyErr_GetRaisedException());
  const PyRef original_text(PyObject_Str(original.get()));
  if (!original_text) return;
  const PyRef message(PyUnicode_FromFormat("argument '%s': %U", parameter, original_text.get()));
  if (!message) return;
  PyRef replacement(PyObject_CallOneArg(PyExc_TypeError, message.get()));
  if (!replacement) return;
  PyException_SetCause(replacement.get(), PyException_GetCause(original.get()));
  PyErr_SetRaisedException(replacement.release());
}

std::optional<std::uint64_t> as_unsigned(PyObject* value) {
  PyRef index;
  if (!PyLong_Check(value)) {
    index = PyRef(PyNumber_Index(value));
    if (!index) return std::nullopt;
    value = index.get();
  }
  const unsigned long long converted = PyLong_AsUnsignedLongLong(value);
  if (converted == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return std::nullopt;
  return static_cast<std::uint64_t>(converted);
}

}  // namespace

bool bind_arguments(const char* name, std::span<const char* const> parameters,
                    PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    std::span<PyObject*> bound) {
  const auto positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargs));
  if (positional > parameters.size()) {
    raise_with_message(PyExc_TypeError,
                       std::string(name) + "() takes " + std::to_string(parameters.size()) +
                           " positional arguments but " + std::to_string(positional) + " " +
                           (positional == 1 ? "was" : "were") + " given");
    return false;
  }
  std::fill(bound.begin(), bound.end(), nullptr);
  for (std::size_t i = 0; i < positional; ++i) bound[i] = args[i];

  const Py_ssize_t keyword_count = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < keyword_count; ++k) {
    PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
    std::size_t slot = parameters.size();
    for (std::size_t p = 0; p < parameters.size(); ++p) {
      if (PyUnicode_EqualToUTF8(keyword, parameters[p]) == 1) {
        slot = p;
        break;
      }
    }
    if (slot == parameters.size()) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", name, keyword);
      return false;
    }
    if (bound[slot] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", name,
                   parameters[slot]);
      return false;
    }
    bound[slot] = args[positional + static_cast<std::size_t>(k)];
  }

  std::array<const char*, 8> missing{};
  std::size_t missing_count = 0;
  for (std::size_t p = 0; p < parameters.size(); ++p) {
    if (bound[p] == nullptr && missing_count < missing.size())
      missing[missing_count++] = parameters[p];
  }
  if (missing_count > 0) return raise_missing(name, std::span(missing.data(), missing_count));
  return true;
}

std::optional<std::uint64_t> convert_u64(PyObject* value, const char* parameter) {
  auto converted = as_unsigned(value);
  if (!converted) prefix_type_error(parameter);
  return converted;
}

std::optional<std::uint32_t> convert_pid(PyObject* value, const char* parameter) {
  const auto converted = convert_u64(value, parameter);
  if (!converted) return std::nullopt;
  if (*converted > std::numeric_limits<std::uint32_t>::max()) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*converted);
}

std::optional<std::uint64_t> convert_duration(PyObject* value, const char* parameter) {
  if (value == Py_None) return kDefaultDurationMs;
  return convert_u64(value, parameter);
}

std::optional<std::string> convert_text(PyObject* value, const char* parameter) {
  if (!PyUnicode_Check(value)) {
    if (value == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'None' is not an instance of 'str'");
    } else {
      const PyRef type_name(PyType_GetName(Py_TYPE(value)));
      if (type_name) {
        PyErr_Format(PyExc_TypeError, "'%U' object is not an instance of 'str'", type_name.get());
      }
    }
    prefix_type_error(parameter);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
  if (utf8 == nullptr) {
    prefix_type_error(parameter);
    return std::nullopt;
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

std::optional<PyObject*> convert_object(PyObject* value, const char* /*parameter*/) {
  return value;
}

bool clear_unencodable_text_error() {
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
  PyErr_Clear();
  return true;
}

PyObject* raise_debug_runtime_error(const Error& error) {
  return raise_with_message(PyExc_RuntimeError, error.debug());
}

PyObject* raise_prefixed_runtime_error(std::string_view prefix, const Error& error) {
  return raise_with_message(PyExc_RuntimeError, std::string(prefix) + error.display());
}

PyObject* raise_os_error(std::string_view message) {
  return raise_with_message(PyExc_OSError, message);
}

PyObject* raise_value_error(std::string_view message) {
  return raise_with_message(PyExc_ValueError, message);
}

}  // namespace hostlens::binding
