#include <string>

#include "platform/host.h"
#include "support/text.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {
namespace {

// SetThreadDescription, which the SDK headers of this toolchain do not
// declare. It is looked up when first needed rather than imported, so that
// the module still loads on Windows releases older than 10 version 1607,
// which lack it; there threads stay unnamed.
using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

SetThreadDescriptionFunction set_thread_description() {
  static const auto function = [] {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found =
        kernel32 == nullptr ? nullptr : ::GetProcAddress(kernel32, "SetThreadDescription");
    // Through the generic function type, which converts to any other.
    return reinterpret_cast<SetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(found));
  }();
  return function;
}

}  // namespace

// Windows allows descriptions of any practical length.
void set_current_thread_name(const char* name) {
  const SetThreadDescriptionFunction set_description = set_thread_description();
  if (set_description == nullptr) return;
  const std::u16string description = utf8_to_utf16(name);
  (void)set_description(::GetCurrentThread(), reinterpret_cast<PCWSTR>(description.c_str()));
}

}  // namespace hostlens::platform
