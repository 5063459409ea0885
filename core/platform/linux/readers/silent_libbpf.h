// libbpf reports its own progress and failures on standard error; the
// readers that load programs report their failures themselves (or, for
// one that has a fallback, not at all), so libbpf stays silent.
#pragma once

#include <bpf/libbpf.h>

#include <mutex>

namespace hostlens::platform::linux_host {

inline void silence_libbpf() {
  static std::once_flag once;
  std::call_once(once, [] { libbpf_set_print(nullptr); });
}

}  // namespace hostlens::platform::linux_host
