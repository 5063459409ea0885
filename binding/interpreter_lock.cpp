#include "binding/interpreter_lock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "binding/py_ref.h"

namespace hostlens::binding {
namespace {

// Process-lifetime state, never destroyed: detached threads may still use it
// while the process exits.
struct DeferredReferences {
  std::mutex lock;
  std::vector<std::shared_ptr<void>> owners;
  std::atomic<bool> any{false};
};

DeferredReferences& deferred() {
  static auto* references = new DeferredReferences;
  return *references;
}

std::atomic<int> g_permits_out{0};
std::atomic<bool> g_interpreter_leaving{false};
bool g_exit_watched = false;  // guarded by the interpreter lock

// Registered with atexit, which runs before the interpreter finalises and
// while threads may still take the lock. Later permits are refused; the
// handler lets go of the lock until the permits already given are back.
PyObject* on_interpreter_exit(PyObject* /*module*/, PyObject* /*unused*/) {
  g_interpreter_leaving.store(true);
  Py_BEGIN_ALLOW_THREADS;
  while (g_permits_out.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Py_END_ALLOW_THREADS;
  Py_RETURN_NONE;
}

PyMethodDef g_exit_handler = {"_hostlens_interpreter_exit", on_interpreter_exit, METH_NOARGS,
                              nullptr};

}  // namespace

void release_under_interpreter_lock(std::shared_ptr<void> owner) {
  DeferredReferences& references = deferred();
  const std::lock_guard lock(references.lock);
  references.owners.push_back(std::move(owner));
  references.any.store(true);
}

void release_deferred_references() {
  DeferredReferences& references = deferred();
  if (!references.any.load(std::memory_order_relaxed)) return;
  std::vector<std::shared_ptr<void>> owners;
  {
    const std::lock_guard lock(references.lock);
    owners.swap(references.owners);
    references.any.store(false);
  }
  owners.clear();  // outside the lock: releasing may run Python code
}

bool watch_interpreter_exit() {
  if (g_exit_watched) return true;
  const PyRef atexit(PyImport_ImportModule("atexit"));
  if (!atexit) return false;
  const PyRef handler(PyCMethod_New(&g_exit_handler, nullptr, nullptr, nullptr));
  if (!handler) return false;
  const PyRef registered(PyObject_CallMethod(atexit.get(), "register", "O", handler.get()));
  if (!registered) return false;
  g_exit_watched = true;
  return true;
}

PythonCallPermit::PythonCallPermit() {
  g_permits_out.fetch_add(1);
  allowed_ = !g_interpreter_leaving.load() && Py_IsInitialized() != 0 && Py_IsFinalizing() == 0;
}

PythonCallPermit::~PythonCallPermit() {
  g_permits_out.fetch_sub(1);
}

}  // namespace hostlens::binding
