#include "src/process_termination.h"

#include <string>

#include "platform/host.h"
#include "platform/scoped_handle.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {
constexpr win::UINT kExitCode = 1;
}  // namespace

Status terminate_process(platform::Kernel32& api, std::uint32_t pid) {
  const platform::ScopedHandle process(api,
                                       api.OpenProcess(win::PROCESS_TERMINATE, win::FALSE, pid));
  if (!process.valid()) {
    return Error::permission_denied("Cannot open process " + std::to_string(pid) +
                                    " for termination");
  }
  if (api.TerminateProcess(process.get(), kExitCode) == win::FALSE) {
    const std::int32_t code = win32_error_code(api);  // read while the handle is open
    return Error::windows_api("TerminateProcess(" + std::to_string(pid) +
                              ") failed: " + windows_error_text(api, code));
  }
  return Unit{};
}

Status terminate_process(std::uint32_t pid) {
  return terminate_process(platform::host_kernel32(), pid);
}

}  // namespace hostlens
