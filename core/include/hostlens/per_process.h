// Process-wide objects that belong to the process that made them, and the
// resets a forked child runs.
#pragma once

#include <type_traits>

namespace hostlens {

// Has a forked child run reset on its one thread before fork returns there,
// after every later fork of the process; resets run in the order they were
// registered. A host whose processes cannot fork never runs them. Defined
// by the host (platform/linux/ or platform/win32/).
void after_fork_in_child(void (*reset)());

// The process's one object made by Make(), made on first use and never
// destroyed: detached threads may use it while the process exits.
//
// A forked child gets a fresh one at the fork. The threads that used the
// parent's object do not exist in the child and may have left it locked or
// half changed, so the child never touches it (it is left behind, not
// freed). An object that Make() builds from other per-process objects gets
// the child's fresh ones: those were made, and so are renewed, before it.
template <auto Make>
auto& per_process() {
  using Object = std::remove_pointer_t<decltype(Make())>;
  static Object* instance = [] {
    Object* made = Make();
    after_fork_in_child([] { instance = Make(); });
    return made;
  }();
  return *instance;
}

}  // namespace hostlens
