#include <pthread.h>

#include <cstring>
#include <string>

#include "platform/host.h"

namespace hostlens::platform {

void set_current_thread_name(const char* name) {
  constexpr std::size_t kLongestName = 15;  // the kernel's limit, without the NUL
  const std::string shortened(name, std::min(std::strlen(name), kLongestName));
  pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace hostlens::platform
