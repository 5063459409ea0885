// The layout every class of the module gives its instances: the object
// header, then one C++ value, made in place when the instance is made and
// destroyed with it.
#pragma once

#include <Python.h>

#include <new>
#include <utility>

namespace hostlens::binding {

template <class Value>
class NativeObject {
  struct Layout {
    PyObject_HEAD Value value;
  };

 public:
  // The basic size of the class's type spec.
  static constexpr int kSize = static_cast<int>(sizeof(Layout));

  // A new instance of the class holding a value made from the arguments,
  // allocated through the base object's allocator; null with the exception
  // set when it cannot be allocated.
  template <class... Arguments>
  static PyObject* make(PyTypeObject* type, Arguments&&... arguments) {
    PyObject* object = PyType_GenericAlloc(type, 0);
    if (object == nullptr) return nullptr;
    new (&layout(object)->value) Value(std::forward<Arguments>(arguments)...);
    return object;
  }

  static Value& value_of(PyObject* object) { return layout(object)->value; }

  // The class's Py_tp_dealloc: the value goes, then the memory, then the
  // instance's reference to its heap type.
  static void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    layout(self)->value.~Value();
    type->tp_free(self);
    Py_DECREF(type);
  }

 private:
  static Layout* layout(PyObject* object) { return reinterpret_cast<Layout*>(object); }
};

}  // namespace hostlens::binding
