#include "framework/interpreter_lock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/py_ref.h"
#include "hostlens/diagnostics.h"
#include "hostlens/per_process.h"

namespace hostlens::binding {

struct CallPermits {
  std::atomic<int> out{0};
  std::atomic<bool> interpreter_leaving{false};
};

namespace {

// Process-lifetime state, never destroyed: detached threads may still use it
// while the process exits. A forked child has none of its parent's threads,
// so it starts with state of its own: no references handed over, no permits
// out, and a lock that no thread holds.
struct DeferredReferences {
  std::mutex lock;
  std::vector<std::shared_ptr<void>> owners;
  std::atomic<bool> any{false};
};

DeferredReferences* make_deferred_references() {
  return new DeferredReferences;
}

DeferredReferences& deferred() {
  return per_process<make_deferred_references>();
}

CallPermits* make_call_permits() {
  return new CallPermits;
}

CallPermits& call_permits() {
  return per_process<make_call_permits>();
}

bool g_exit_watched = false;  // guarded by the interpreter lock

// How long the end of the process waits for diagnostic lines still queued
// for standard error (a stream nobody reads any more would make it wait
// forever).
constexpr std::chrono::seconds kDiagnosticsPatienceAtExit{2};

// Registered with atexit, which runs before the interpreter finalises and
// while threads may still take the lock, on every system (on Windows, no
// thread but the exiting one is left when a library's own exit handlers
// run). Later permits are refused; the handler lets go of the lock until
// the permits already given are back, and until the diagnostic lines
// handed over so far have been written.
PyObject* on_interpreter_exit(PyObject* /*module*/, PyObject* /*unused*/) {
  CallPermits& permits = call_permits();
  permits.interpreter_leaving.store(true);
  Py_BEGIN_ALLOW_THREADS;
  while (permits.out.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  (void)flush_diagnostics(kDiagnosticsPatienceAtExit);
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

void release_taking_interpreter_lock(std::shared_ptr<void> owner) {
  {
    const PythonCallPermit permit;
    if (permit.allowed()) {
      const InterpreterLock interpreter;
      owner.reset();  // may run Python code
      return;
    }
  }
  release_under_interpreter_lock(std::move(owner));
}

std::uint64_t forks_so_far() {
  static std::atomic<std::uint64_t> forks{0};
  static const bool counting = [] {
    after_fork_in_child([] { forks.fetch_add(1); });
    return true;
  }();
  (void)counting;
  return forks.load();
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

PythonCallPermit::PythonCallPermit() : permits_(call_permits()) {
  permits_.out.fetch_add(1);
  allowed_ =
      !permits_.interpreter_leaving.load() && Py_IsInitialized() != 0 && Py_IsFinalizing() == 0;
}

// Returned to the process that gave it: a child forked during the delivery
// (by the callback itself) never counted it.
PythonCallPermit::~PythonCallPermit() {
  permits_.out.fetch_sub(1);
}

}  // namespace hostlens::binding
