#include "platform/linux/last_error.h"

#include <cerrno>

namespace hostlens::platform::linux_host {
namespace {
thread_local win::DWORD t_last_error = win::ERROR_SUCCESS;
}  // namespace

void set_last_error(win::DWORD code) {
  t_last_error = code;
}

win::DWORD last_error() {
  return t_last_error;
}

win::DWORD win32_code_from_errno(int error_number) {
  switch (error_number) {
    case ENOENT: return win::ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return win::ERROR_DIRECTORY;
    case EACCES:
    case EPERM: return win::ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return win::ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE: return win::ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return win::ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return win::ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return win::ERROR_INVALID_HANDLE;
    case EIO: return win::ERROR_IO_DEVICE;
    default: return win::ERROR_INVALID_PARAMETER;  // ESRCH, EINVAL and the rest
  }
}

}  // namespace hostlens::platform::linux_host
