#include "platform/host.h"

namespace hostlens {

// Windows processes do not fork: there is never a child to reset.
void after_fork_in_child(void (* /*reset*/)()) {}

}  // namespace hostlens
