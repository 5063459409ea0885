// Conversions of core values into new Python objects.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/py_ref.h"
#include "hostlens/result.h"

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
// exception set when any element cannot be made. The items of a list
// handed over as an rvalue are moved into their conversions.
template <class Items, class Convert>
PyObject* py_list(Items&& items, Convert convert) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    PyObject* element = nullptr;
    if constexpr (std::is_rvalue_reference_v<Items&&>) {
      element = convert(std::move(items[i]));
    } else {
      element = convert(items[i]);
    }
    if (element == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), element);
  }
  return list.release();
}

inline PyObject* py_str_list(const std::vector<std::string>& texts) {
  return py_list(texts, [](const std::string& text) { return py_str(text); });
}

// The answers a declaration gives its query's value with.

// A list of the items, each converted by Convert.
template <auto Convert>
struct ListOf {
  template <class Items>
  PyObject* operator()(Items&& items) const {
    return py_list(std::forward<Items>(items), Convert);
  }
};
template <auto Convert>
inline constexpr ListOf<Convert> list_of{};

// The item converted by Convert, or None when there is none.
template <auto Convert>
struct OrNone {
  template <class Item>
  PyObject* operator()(const Item* item) const {
    if (item == nullptr) Py_RETURN_NONE;
    return Convert(*item);
  }
  template <class Item>
  PyObject* operator()(const std::optional<Item>& item) const {
    if (!item) Py_RETURN_NONE;
    return Convert(*item);
  }
};
template <auto Convert>
inline constexpr OrNone<Convert> or_none{};

// None, for a query that answers only success.
struct AsNone {
  PyObject* operator()(Unit /*unused*/) const { Py_RETURN_NONE; }
};
inline constexpr AsNone as_none{};

// The object the query made itself.
struct AsIs {
  PyObject* operator()(PyObject* object) const { return object; }
};
inline constexpr AsIs as_is{};

}  // namespace hostlens::binding
