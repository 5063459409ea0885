#include "binding/framework/tracker.h"

#include <array>
#include <new>

#include "binding/framework/derived.h"
#include "binding/framework/py_values.h"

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

// Takes the state out of the slot and stops its tracker. The state is let
// go outside the slot lock: dropping the last reference to the callback may
// run Python code, which may call stop() again.
Unit stop(TrackerSlot& slot) {
  std::shared_ptr<PyTrackerState> taken;
  {
    const std::lock_guard lock(slot.lock);
    taken = std::move(slot.state);
  }
  if (taken) taken->tracker.stop();
  return Unit{};
}

// The three handle classes share this method; its owner shows in no
// message, since a call without parameters has no argument to complain of.
constexpr auto kStop =
    method("PyProcessTracker", "stop", slot_of, FailureRule::NeverFails, stop, as_none);

void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  slot_of(self).~TrackerSlot();
  type->tp_free(self);
  Py_DECREF(type);
}

std::array<PyMethodDef, 2> g_methods = {
    method_def<kStop>(),
    PyMethodDef{nullptr, nullptr, 0, nullptr},
};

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
