#include <algorithm>
#include <cstddef>

#include "platform/host.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {

// The handle is looked up on every write, so that a redirection made with
// SetStdHandle takes effect at once.
void write_standard_error(std::string_view bytes) {
  const HANDLE stream = ::GetStdHandle(STD_ERROR_HANDLE);
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return;
  constexpr std::size_t kLargestWrite = 1u << 30;
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
    DWORD written = 0;
    if (::WriteFile(stream, bytes.data(), chunk, &written, nullptr) == FALSE || written == 0) {
      return;
    }
    bytes.remove_prefix(written);
  }
}

}  // namespace hostlens::platform
