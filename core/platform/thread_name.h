// Names the calling thread as the system's tools show it.
#pragma once

namespace hostlens::platform {

// Names longer than the system allows are cut short; failures are ignored.
void set_current_thread_name(const char* name);

}  // namespace hostlens::platform
