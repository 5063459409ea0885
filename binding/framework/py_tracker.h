// What the three tracker kinds share on the Python side: the handle class
// with its stop() method, the start of the detached thread, and the
// delivery of one item to the callback under the interpreter lock.
#pragma once

#include <Python.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "framework/call_frame.h"
#include "framework/interpreter_lock.h"
#include "framework/py_ref.h"
#include "hostlens/tracker.h"

namespace hostlens::binding {

// A started tracker's state together with its callback. The last holder
// lets go of it with the interpreter lock held (see TrackerSlot and
// spawn_tracker).
struct PyTrackerState {
  PyTrackerState(std::uint32_t pid, PyObject* callback_object)
      : tracker(pid), callback(PyRef::borrow(callback_object)) {}

  TrackerState tracker;
  PyRef callback;
};

// What a tracker does when the callback's argument cannot be made (the
// interpreter is out of memory).
enum class ArgumentFailure : std::uint8_t {
  EndTracker,  // report it through the unraisable hook and end the thread
  SkipCall,    // discard the error; no call for this item
};

// Calls the callback with the argument that make_argument builds, holding
// the interpreter lock only for that. A callback that raises, or is not
// callable, has its exception discarded. Items are dropped while the
// interpreter is not there to take them. A callback that forks returns
// twice; in the child, this thread is the only one, the tracker is not the
// child's, and the thread ends without calling back again (and with it the
// child, as when a Python thread that forked returns).
template <class MakeArgument>
Delivery deliver_to_callback(const PyTrackerState& state, MakeArgument make_argument,
                             ArgumentFailure on_failure = ArgumentFailure::EndTracker) {
  const PythonCallPermit permit;
  if (!permit.allowed()) return Delivery::Continue;
  const InterpreterLock interpreter;
  release_deferred_references();
  PyRef argument(make_argument());
  if (!argument) {
    if (on_failure == ArgumentFailure::SkipCall) {
      PyErr_Clear();
      return Delivery::Continue;
    }
    PyErr_FormatUnraisable("hostlens tracker could not build a callback argument and ends");
    return Delivery::EndThread;
  }
  const std::uint64_t forks_before = forks_so_far();
  const PyRef result(PyObject_CallOneArg(state.callback.get(), argument.get()));
  if (!result) PyErr_Clear();
  return forks_so_far() == forks_before ? Delivery::Continue : Delivery::EndThread;
}

// The handle object of a tracker: its slot holds the state from start until
// the first stop().
class TrackerHandleClass {
 public:
  explicit TrackerHandleClass(const char* qualified_name) : qualified_name_(qualified_name) {}

  PyTypeObject* type();
  PyObject* make(std::shared_ptr<PyTrackerState> state);

 private:
  const char* qualified_name_;
  PyTypeObject* type_ = nullptr;
};

// Starts a detached thread that runs the tracker of one kind, and returns
// the handle: track(tracker, deliver) is the kind's run (track_children,
// track_sockets or track_queues), which polls without the interpreter
// lock; deliver(state, item) returns a Delivery.
template <class Item>
PyObject* spawn_tracker(TrackerHandleClass& handle_class, std::uint32_t pid, PyObject* callback,
                        void (*track)(TrackerState&, const DeliverItem<Item>&),
                        Delivery (*deliver)(const PyTrackerState&, const Item&)) {
  // A tracker must learn that the interpreter leaves: no thread without it.
  if (!watch_interpreter_exit()) return nullptr;
  PyTypeObject* type = handle_class.type();
  if (type == nullptr) return nullptr;
  (void)forks_so_far();  // counted from here on
  auto state = std::make_shared<PyTrackerState>(pid, callback);
  try {
    std::thread([shared = state, track, deliver]() mutable {
      try {
        track(shared->tracker, [&](const Item& item) { return deliver(*shared, item); });
      } catch (const std::exception&) {
        // Out of memory while polling: the tracker ends.
      }
      // The callback is let go as soon as the tracker ends, not at the next
      // call into the module, which may never come.
      release_taking_interpreter_lock(std::move(shared));
    }).detach();
  } catch (const std::system_error& failure) {
    return raise_internal_fault(std::string("failed to spawn thread: ") + failure.what());
  }
  return handle_class.make(std::move(state));
}

}  // namespace hostlens::binding
