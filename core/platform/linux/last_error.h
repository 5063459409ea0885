// The per-thread last-error code of the stand-in, and the mapping from errno
// to the code the Windows call would have set in the same situation.
#pragma once

#include "platform/win/types.h"

namespace hostlens::platform::linux_host {

void set_last_error(win::DWORD code);
win::DWORD last_error();
win::DWORD win32_code_from_errno(int error_number);

// Sets the last error from errno and returns the given failure value.
template <class T>
T fail_with_errno(T failure_value, int error_number) {
  set_last_error(win32_code_from_errno(error_number));
  return failure_value;
}

template <class T>
T fail_with(T failure_value, win::DWORD code) {
  set_last_error(code);
  return failure_value;
}

}  // namespace hostlens::platform::linux_host
