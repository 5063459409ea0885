// How a failed Windows call becomes a result code and the texts that error
// messages embed.
#pragma once

#include <cstdint>
#include <string>

#include "hostlens/error.h"
#include "platform/kernel32.h"

namespace hostlens {

// The result code of the failed call just made on this thread: 0 and codes
// with the top bit set stay as they are, Win32 codes become 0x8007xxxx.
std::int32_t win32_error_code(platform::Kernel32& api);
std::int32_t hresult_from_last_error(win::DWORD last_error);

// Whether the call just failed on this thread for want of the calling
// process's own resources (handles or descriptors, memory) rather than for
// anything about what it was asked of. Such a failure is no fact of that
// object: a process that "cannot be opened" for it may well be there.
bool failed_for_want_of_resources(platform::Kernel32& api);

// The system message for a result code and the code as "0x" and eight
// upper-case hex digits, or the code alone when there is no message.
std::string windows_error_text(platform::Kernel32& api, std::int32_t code);
std::string windows_error_text(std::int32_t code);

// The system message of an I/O error followed by " (os error N)".
std::string os_error_text(platform::Kernel32& api, const IoError& error);
std::string os_error_text(const IoError& error);
// The same for an Io error; the display form of any other.
std::string os_error_text(platform::Kernel32& api, const Error& error);

}  // namespace hostlens
