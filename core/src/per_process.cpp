#include "hostlens/per_process.h"

#include "platform/host.h"

namespace hostlens {

void after_fork_in_child(void (*reset)()) {
  platform::after_fork_in_child(reset);
}

}  // namespace hostlens
