#include "binding/tracker_binding.h"

#include <array>
#include <new>

namespace hostlens::binding {
namespace {

struct TrackerSlot {
  std::mutex lock;
  std::shared_ptr<PyTrackerState> state;
};

struct HandleObject {
  PyObject_HEAD TrackerSlot slot;
};

TrackerSlot& slot_of(PyObject* self) {
  return reinterpret_cast<HandleObject*>(self)->slot;
}

PyObject* stop(PyObject* self, PyObject* /*unused*/) {
  return guarded([&]() -> PyObject* {
    std::shared_ptr<PyTrackerState> taken;
    {
      TrackerSlot& slot = slot_of(self);
      const std::lock_guard lock(slot.lock);
      taken = std::move(slot.state);
    }
    // Released outside the slot lock: dropping the last reference to the
    // callback may run Python code, which may call stop() again.
    if (taken) taken->tracker.stop();
    Py_RETURN_NONE;
  });
}

void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  slot_of(self).~TrackerSlot();
  type->tp_free(self);
  Py_DECREF(type);
}

std::array<PyMethodDef, 2> g_methods = {{
    {"stop", stop, METH_NOARGS, "stop($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
}};

}  // namespace

PyTypeObject* TrackerHandleClass::type() {
  if (type_ != nullptr) return type_;
  static std::array<PyType_Slot, 3> slots = {{
      {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc)},
      {Py_tp_methods, g_methods.data()},
      {0, nullptr},
  }};
  PyType_Spec spec = {
      qualified_name_, static_cast<int>(sizeof(HandleObject)), 0,
      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
      slots.data()};
  type_ = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return type_;
}

PyObject* TrackerHandleClass::make(std::shared_ptr<PyTrackerState> state) {
  PyTypeObject* cls = type();
  if (cls == nullptr) return nullptr;
  PyObject* object = PyType_GenericAlloc(cls, 0);
  if (object == nullptr) {
    state->tracker.stop();
    return nullptr;
  }
  auto* slot = new (&slot_of(object)) TrackerSlot();
  slot->state = std::move(state);
  return object;
}

}  // namespace hostlens::binding
