// Conversions of core values into new Python objects.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding/py_ref.h"

namespace hostlens::binding {

inline PyObject* py_int(std::uint64_t value) {
  return PyLong_FromUnsignedLongLong(value);
}
inline PyObject* py_float(double value) {
  return PyFloat_FromDouble(value);
}
inline PyObject* py_bool(bool value) {
  return PyBool_FromLong(value ? 1 : 0);
}
inline PyObject* py_str(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

// A new list of the converted items, made at its final length; null with the
// exception set when any element cannot be made.
template <class Item, class Convert>
PyObject* py_list(const std::vector<Item>& items, Convert convert) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* element = convert(items[i]);
    if (element == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), element);
  }
  return list.release();
}

inline PyObject* py_str_list(const std::vector<std::string>& texts) {
  return py_list(texts, [](const std::string& text) { return py_str(text); });
}

}  // namespace hostlens::binding
