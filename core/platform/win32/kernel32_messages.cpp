// Last error, message lookup and the module handles message lookup uses.
#include <cstdarg>

#include "platform/host/kernel32.h"
#include "platform/win32/sdk_cast.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {

win::DWORD HostKernel32::GetLastError() {
  return ::GetLastError();
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is where the
// system stores the address of the buffer it allocates, as in the SDK.
win::DWORD HostKernel32::FormatMessageW(win::DWORD flags, const void* source, win::DWORD message_id,
                                        win::DWORD language_id, win::WCHAR* buffer, win::DWORD size,
                                        void* arguments) {
  return ::FormatMessageW(flags, source, message_id, language_id, as_sdk<WCHAR>(buffer), size,
                          static_cast<va_list*>(arguments));
}

win::HLOCAL HostKernel32::LocalFree(win::HLOCAL memory) {
  return ::LocalFree(memory);
}

win::HMODULE HostKernel32::LoadLibraryExA(const char* file_name, win::HANDLE file,
                                          win::DWORD flags) {
  return ::LoadLibraryExA(file_name, file, flags);
}

win::HMODULE HostKernel32::GetModuleHandleW(const win::WCHAR* module_name) {
  return ::GetModuleHandleW(as_sdk<WCHAR>(module_name));
}

win::BOOL HostKernel32::FreeLibrary(win::HMODULE module) {
  return ::FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace hostlens::platform
