#include <pthread.h>

#include "platform/host.h"

namespace hostlens {

// Child handlers run in the order they were registered, on the thread that
// called fork, once it is the child's only thread.
void after_fork_in_child(void (*reset)()) {
  pthread_atfork(nullptr, nullptr, reset);
}

}  // namespace hostlens
