// A Python class whose instances each hold a copy of one core record and
// expose its fields as read-only properties. The type is a heap type made
// from a spec once per process: it cannot be instantiated or subclassed
// from Python, has no instance dict or weak references, and its instances
// are not tracked by the cycle collector (they hold no Python references).
#pragma once

#include <Python.h>

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "framework/call_frame.h"
#include "framework/native_object.h"
#include "framework/py_ref.h"

namespace hostlens::binding {

template <class Record>
struct Field {
  const char* name;
  PyObject* (*get)(const Record&);
};

// A new dict of the record's fields, in field order.
template <class Record, std::size_t N>
PyObject* record_dict(const std::array<Field<Record>, N>& fields, const Record& record) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const Field<Record>& field : fields) {
    const PyRef value(field.get(record));
    if (!value || PyDict_SetItemString(dict.get(), field.name, value.get()) < 0) return nullptr;
  }
  return dict.release();
}

template <class Record>
class RecordClass {
 public:
  // qualified_name is "builtins.<Class>"; fields must outlive the process.
  RecordClass(const char* qualified_name, std::span<const Field<Record>> fields)
      : qualified_name_(qualified_name), fields_(fields) {}

  // The type object, created on first need; null with an exception set when
  // it cannot be created.
  PyTypeObject* type() {
    if (type_ == nullptr) type_ = create_type();
    return type_;
  }

  // A new instance holding the record.
  PyObject* make(Record value) {
    PyTypeObject* cls = type();
    if (cls == nullptr) return nullptr;
    return Instance::make(cls, std::move(value));
  }

 private:
  using Instance = NativeObject<Record>;

  static PyObject* get_field(PyObject* self, void* closure) {
    const auto* field = static_cast<const Field<Record>*>(closure);
    return guarded([&] { return field->get(Instance::value_of(self)); });
  }

  PyTypeObject* create_type() {
    getset_.clear();
    for (const Field<Record>& field : fields_) {
      getset_.push_back(PyGetSetDef{field.name, &RecordClass::get_field, nullptr, nullptr,
                                    const_cast<Field<Record>*>(&field)});
    }
    getset_.push_back(PyGetSetDef{});
    slots_ = {
        PyType_Slot{Py_tp_dealloc, reinterpret_cast<void*>(&Instance::dealloc)},
        PyType_Slot{Py_tp_getset, getset_.data()},
        PyType_Slot{0, nullptr},
    };
    spec_ = PyType_Spec{
        qualified_name_, Instance::kSize, 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
        slots_.data()};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec_));
  }

  const char* qualified_name_;
  std::span<const Field<Record>> fields_;
  std::vector<PyGetSetDef> getset_;
  std::vector<PyType_Slot> slots_;
  PyType_Spec spec_{};
  PyTypeObject* type_ = nullptr;
};

}  // namespace hostlens::binding
