// Work done on threads the module starts, which hold the interpreter lock
// only while they deliver one item to Python.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>

namespace hostlens::binding {

// Keeps a reference alive until a thread that holds the interpreter lock
// lets it go. For threads that never hold the lock when they finish with an
// object that owns Python references.
void release_under_interpreter_lock(std::shared_ptr<void> owner);

// Lets go of the references handed over above; needs the interpreter lock.
// Every module call runs it on entry.
void release_deferred_references();

// Lets go of the owner at once, taking the interpreter lock for it, on a
// thread of the module that does not hold the lock; hands it over as above
// when the thread may not call into Python any more (the interpreter is
// leaving).
void release_taking_interpreter_lock(std::shared_ptr<void> owner);

// Counts the forks of this process seen from its children: a thread that
// reads a different count after calling into Python runs in a child forked
// meanwhile, of which it is the only thread. Takes effect for the forks
// made after its first call.
std::uint64_t forks_so_far();

// Makes sure the module learns, before the interpreter finalises, that it
// must stop calling into Python from its own threads, and that the
// diagnostic lines still queued for standard error are written then. Needs
// the lock; every module call runs it on entry, and a tracker's start
// refuses to go on without it.
bool watch_interpreter_exit();

// The permits given out in this process, and whether its interpreter is
// leaving.
struct CallPermits;

// Held by a thread of the module while it may call into Python. allowed()
// says whether it may take the interpreter lock now: not before the
// interpreter is initialised, and never once it is leaving. The exit
// handler waits for every permit given out before the interpreter started
// leaving, so a thread never takes the lock of a finalising interpreter.
class PythonCallPermit {
 public:
  PythonCallPermit();
  PythonCallPermit(const PythonCallPermit&) = delete;
  PythonCallPermit& operator=(const PythonCallPermit&) = delete;
  ~PythonCallPermit();

  bool allowed() const { return allowed_; }

 private:
  CallPermits& permits_;
  bool allowed_;
};

// The interpreter lock, taken for the life of the object on a thread that
// holds a permit.
class InterpreterLock {
 public:
  InterpreterLock() : state_(PyGILState_Ensure()) {}
  InterpreterLock(const InterpreterLock&) = delete;
  InterpreterLock& operator=(const InterpreterLock&) = delete;
  ~InterpreterLock() { PyGILState_Release(state_); }

 private:
  PyGILState_STATE state_;
};

}  // namespace hostlens::binding
