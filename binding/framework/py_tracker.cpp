#include "framework/py_tracker.h"

#include <array>

#include "framework/derived.h"
#include "framework/native_object.h"
#include "framework/py_values.h"

namespace hostlens::binding {
namespace {

struct TrackerSlot {
  std::mutex lock;
  std::shared_ptr<PyTrackerState> state;
};

using HandleObject = NativeObject<TrackerSlot>;

TrackerSlot& slot_of(PyObject* self) {
  return HandleObject::value_of(self);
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

std::array<PyMethodDef, 2> g_methods = {
    method_def<kStop>(),
    PyMethodDef{nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyTypeObject* TrackerHandleClass::type() {
  if (type_ != nullptr) return type_;
  static std::array<PyType_Slot, 3> slots = {{
      {Py_tp_dealloc, reinterpret_cast<void*>(&HandleObject::dealloc)},
      {Py_tp_methods, g_methods.data()},
      {0, nullptr},
  }};
  PyType_Spec spec = {
      qualified_name_, HandleObject::kSize, 0,
      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
      slots.data()};
  type_ = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return type_;
}

PyObject* TrackerHandleClass::make(std::shared_ptr<PyTrackerState> state) {
  PyTypeObject* cls = type();
  if (cls == nullptr) return nullptr;
  PyObject* object = HandleObject::make(cls);
  if (object == nullptr) {
    state->tracker.stop();
    return nullptr;
  }
  slot_of(object).state = std::move(state);
  return object;
}

}  // namespace hostlens::binding
